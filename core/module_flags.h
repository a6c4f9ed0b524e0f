#pragma once
// A module type's flag bits and the catalogue data a built-in type registers with: its name and
// group string ids and its flags. Module types whose audio class is built register this data
// with their class, in their own source file (engine/module_factory.h); the built-in catalogue
// (core/module_catalogue.cpp) keeps the rows of the other types.

#include <cstdint>

// Bits 0x1 and 0x2 carry no behaviour; types keep them as registered.
inline constexpr uint32_t kModuleFlagKept1 = 0x1;
inline constexpr uint32_t kModuleFlagKept2 = 0x2;
inline constexpr uint32_t kModuleFlagIoModule = 0x4;  // the container's connection module
// Marks the types the system creates itself (the audio side, the container, the application)
// and those kept for old documents; no behaviour of its own (what shows is the view bits).
inline constexpr uint32_t kModuleFlagHidden = 0x8;
inline constexpr uint32_t kModuleFlagPolyphonicSource = 0x20;   // has "Polyphony" pins
inline constexpr uint32_t kModuleFlagOwnAudioContainer = 0x40;  // holds its own voices
inline constexpr uint32_t kModuleFlagPanelView = 0x80;
inline constexpr uint32_t kModuleFlagStructureView = 0x100;
inline constexpr uint32_t kModuleFlagOwnPinOrder = 0x1000;  // added by the built-in registration
inline constexpr uint32_t kModuleFlagNoPanelFrame = 0x2000;

// How a built-in type is registered: a type whose pins its audio class lists (a), a record
// with a pin table and a document factory (b), a panel-side type (c), a record with a pin table
// that keeps the document factory (d).
enum class RegistrationForm : char {
  audioType = 'a',
  sdk2Record = 'b',
  panelType = 'c',
  staticRecord = 'd',
};

// A registered audio class's catalogue data: string ids of name and group (0: none), flags
// from the constants above, and the form it registers as: a (the registry adds
// kModuleFlagOwnPinOrder) or b (a record type: the flags stay as given). Either way the pins
// are the class's pin table and the document object a plain module.
struct ModuleCatalogueData {
  int32_t nameId = 0;
  int32_t groupId = 0;
  uint32_t flags = 0;
  RegistrationForm form = RegistrationForm::audioType;
};
