#pragma once
// The interfaces between the plug-in and an external module library of interface version 3.
// This is the one header the host and module libraries share; it depends on nothing but the
// C++ standard integer types, and names the drawing and window types it passes only by their
// opaque C declarations.
//
// A module library is a Linux shared object that exports
//   extern "C" int32_t MP_GetFactory(void** factory);
// which answers an object whose queryInterface gives gmpi::IMpLibraryFactory. The factory makes
// a module's audio object (sub-type 0, asked for gmpi::IMpAudioModule) and its GUI object
// (sub-type 1, asked for gmpi::IMpGuiModule and then gmpi::IMpGuiDrawing or
// gmpi::IMpGuiWindow). Each object gets the host interface it may call back.
//
// Conventions:
// - Every interface starts with queryInterface, addRef and release; operations are called
//   through the object's table of virtual functions in declaration order, so the order below is
//   part of the binary interface. Interfaces have no virtual destructor: an object goes when its
//   last reference is released.
// - Results: MP_OK (0) success, MP_FAIL (-1) failure, MP_NOSUPPORT (-2) an interface the object
//   does not offer. The host's own interface objects count no references (addRef and release do
//   nothing and answer 0); they live as long as the module object they were given to.
// - Text is UTF-16 (char16_t), zero-terminated where a function takes it; buffers the host
//   fills are always terminated and never written past the length given (in characters).
// - The host checks what a module hands it: unknown pin ids and indices, negative sizes, sizes
//   above the limits below and unknown interface ids are refused (MP_FAIL or MP_NOSUPPORT); an
//   exception out of a module's operation is caught by the host and counts as that call failing.
// - Threads: gmpi::IMpAudioModule and gmpi::IMpHost run on the audio thread (open also on the
//   thread that builds the graph); the GUI interfaces run on the panel's thread only.

#include <cstdint>

typedef struct _cairo cairo_t;
typedef struct _cairo_scaled_font cairo_scaled_font_t;

namespace gmpi {

enum MpResult : int32_t {
  MP_OK = 0,
  MP_FAIL = -1,
  MP_NOSUPPORT = -2,
};

// An interface id.
struct MpGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

inline bool operator==(const MpGuid& a, const MpGuid& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.data4[i] != b.data4[i]) return false;
  return true;
}
inline bool operator!=(const MpGuid& a, const MpGuid& b) { return !(a == b); }

// {00000000-0000-C000-0000-000000000046}
inline constexpr MpGuid MP_IID_UNKNOWN = {0x00000000, 0x0000, 0xC000, {0, 0, 0, 0, 0, 0, 0, 0x46}};
// {9A7904B7-7F7F-4D61-B558-C1A6695BB638}
inline constexpr MpGuid MP_IID_FACTORY = {
    0x9A7904B7, 0x7F7F, 0x4D61, {0xB5, 0x58, 0xC1, 0xA6, 0x69, 0x5B, 0xB6, 0x38}};
// {2B0DFC7E-A539-49CD-B72D-32FF9DF0D9E4}
inline constexpr MpGuid MP_IID_AUDIO_MODULE = {
    0x2B0DFC7E, 0xA539, 0x49CD, {0xB7, 0x2D, 0x32, 0xFF, 0x9D, 0xF0, 0xD9, 0xE4}};
// {4F1B532F-3C46-4927-A498-614867425BE7}
inline constexpr MpGuid MP_IID_HOST = {
    0x4F1B532F, 0x3C46, 0x4927, {0xA4, 0x98, 0x61, 0x48, 0x67, 0x42, 0x5B, 0xE7}};
// {CACB3203-4A57-4209-9E00-0C4B950457F6}
inline constexpr MpGuid MP_IID_GUI_MODULE = {
    0xCACB3203, 0x4A57, 0x4209, {0x9E, 0x00, 0x0C, 0x4B, 0x95, 0x04, 0x57, 0xF6}};
// {0157347B-3FD3-4CEE-947E-88F694349254}
inline constexpr MpGuid MP_IID_GUI_DRAWING = {
    0x0157347B, 0x3FD3, 0x4CEE, {0x94, 0x7E, 0x88, 0xF6, 0x94, 0x34, 0x92, 0x54}};
// {76FAC807-0C89-465D-9FAF-49B12D964118}
inline constexpr MpGuid MP_IID_GUI_WINDOW = {
    0x76FAC807, 0x0C89, 0x465D, {0x9F, 0xAF, 0x49, 0xB1, 0x2D, 0x96, 0x41, 0x18}};
// {174F9DDC-1850-40DB-BAF0-E0B41D079645}
inline constexpr MpGuid MP_IID_UI_HOST = {
    0x174F9DDC, 0x1850, 0x40DB, {0xBA, 0xF0, 0xE0, 0xB4, 0x1D, 0x07, 0x96, 0x45}};
// {2A3F4D28-52C5-4A31-BF85-B79853265F65}
inline constexpr MpGuid MP_IID_GRAPHICS_HOST_COMPOSITED = {
    0x2A3F4D28, 0x52C5, 0x4A31, {0xBF, 0x85, 0xB7, 0x98, 0x53, 0x26, 0x5F, 0x65}};
// {E52FAA41-42C3-40A6-A11A-E69DB335CE50}
inline constexpr MpGuid MP_IID_GRAPHICS_HOST_WINDOW = {
    0xE52FAA41, 0x42C3, 0x40A6, {0xA1, 0x1A, 0xE6, 0x9D, 0xB3, 0x35, 0xCE, 0x50}};
// {B1EFF8C9-9ADC-450B-BCD6-D359CFDC8275}: the base of the window graphics host.
inline constexpr MpGuid MP_IID_GRAPHICS_HOST_WINDOW_BASE = {
    0xB1EFF8C9, 0x9ADC, 0x450B, {0xBC, 0xD6, 0xD3, 0x59, 0xCF, 0xDC, 0x82, 0x75}};

// Factory sub-types.
enum MpSubType : int32_t {
  MP_SUB_TYPE_AUDIO = 0,
  MP_SUB_TYPE_GUI = 1,
};

// The host's name and version, as both hosts answer them.
inline constexpr char16_t MP_HOST_ID[] = u"Tonweaver";
inline constexpr int32_t MP_HOST_VERSION = 116000;

// Limits of what the host takes from a module: a pin value set from the audio side (it is
// stored without allocating), a message to the panel, a message to the audio side, a GUI pin
// value. Larger ones are refused.
inline constexpr int32_t MP_MAX_AUDIO_PIN_VALUE = 4096;
inline constexpr int32_t MP_MAX_MESSAGE_TO_GUI = 8192;
inline constexpr int32_t MP_MAX_MESSAGE_TO_AUDIO = 16384;
inline constexpr int32_t MP_MAX_GUI_PIN_VALUE = 1 << 20;

// One event handed to gmpi::IMpAudioModule::process: the records of a call form a chain in time
// order through `next` (null ends it). The host owns them; they are valid during the call only.
struct MpEvent {
  int32_t timeDelta;  // samples from the start of the process call
  int32_t eventType;  // MP_EVENT_... or another engine event type (ignore what you do not know)
  int32_t parm1;      // pin events and MIDI: the pin id
  int32_t parm2;      // pin events and MIDI: the byte count of the value
  int32_t parm3;      // the value itself when it is 4 bytes or fewer
  int32_t parm4;
  const uint8_t* extraData;  // the value when it is longer than 4 bytes, else null
  MpEvent* next;
};

enum MpEventType : int32_t {
  MP_EVENT_SUSPEND = 1,            // the voice goes to sleep (the host has handled it)
  MP_EVENT_UI_NOTIFY = 5,          // a notification from the panel (the host has handled it)
  MP_EVENT_DEACTIVATE_VOICE = 23,  // the voice was released and has gone quiet
  MP_EVENT_PIN_SET = 100,          // an input's value changed (the pin is static again)
  MP_EVENT_PIN_STREAMING_START = 101,
  MP_EVENT_PIN_STREAMING_STOP = 102,
  MP_EVENT_MIDI = 103,  // MIDI bytes at a MIDI input
};

// Font record of getFontInfo: the style's size in pixels, text colour and background colour
// (0x00BBGGRR; background -1 for none), style flags, and the average character height.
struct MpFontInfo {
  int32_t size;
  int32_t colour;
  int32_t backgroundColour;
  int32_t flags;
  int32_t averageCharHeight;
};

struct MpPoint {
  int32_t x;
  int32_t y;
};

struct MpSize {
  int32_t width;
  int32_t height;
};

// invalidateRect's rectangle (the object's own coordinates; right and bottom excluded).
struct MpRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// arrange's rectangle, in this order.
struct MpArrangeRect {
  int32_t top;
  int32_t bottom;
  int32_t left;
  int32_t right;
};

// An X11 window id.
using MpWindow = unsigned long;

class IMpUnknown {
 public:
  virtual int32_t queryInterface(const MpGuid& iid, void** object) = 0;
  virtual int32_t addRef() = 0;
  virtual int32_t release() = 0;

 protected:
  ~IMpUnknown() = default;
};

class IMpLibraryFactory : public IMpUnknown {
 public:
  // A new object of the module with that unique id; `host` is the host interface the object
  // may call (ask it with queryInterface). MP_OK with *object set, else a failure and null.
  virtual int32_t createInstance(const char16_t* uniqueId, int32_t subType, IMpUnknown* host,
                                 void** object) = 0;
  // The SDK version the library was built with (version times 10000) and a text about it.
  virtual int32_t getSdkInformation(int32_t* version, int32_t bufferLength, char16_t* text) = 0;

 protected:
  ~IMpLibraryFactory() = default;
};

class IMpAudioModule : public IMpUnknown {
 public:
  // Once, before the first process call; the buffers are given already.
  virtual int32_t open() = 0;
  // Where the samples of an audio pin are: the pointer is valid for the next process calls,
  // until the host gives another.
  virtual int32_t setBuffer(int32_t pinId, float* buffer) = 0;
  // `count` samples; `events` the chain of this span's events (null when none). The first
  // call's events hold the value of every value input (not audio, not MIDI).
  virtual int32_t process(int32_t count, const MpEvent* events) = 0;
  // A message the module's GUI sent (sendMessageToAudio).
  virtual int32_t receiveMessageFromGui(int32_t id, int32_t size, const void* data) = 0;

 protected:
  ~IMpAudioModule() = default;
};

// The host of an audio object.
class IMpHost : public IMpUnknown {
 public:
  // An output's new value, `time` samples after the start of the current process call, to
  // every input connected to it. Not for audio pins.
  virtual int32_t setPin(int32_t time, int32_t pinId, int32_t size, const void* data) = 0;
  // An audio output starts (non-zero) or stops changing every sample.
  virtual int32_t setPinStreaming(int32_t time, int32_t pinId, int32_t streaming) = 0;
  // The module sleeps when no event is pending; an event wakes it.
  virtual int32_t sleepIfIdle() = 0;
  virtual int32_t sendMessageToGui(int32_t id, int32_t size, const void* data) = 0;
  virtual int32_t getBlockSize(int32_t* size) = 0;
  virtual int32_t getSampleRate(float* rate) = 0;
  virtual int32_t getHandle(int32_t* handle) = 0;
  virtual int32_t getHostId(int32_t maxChars, char16_t* text) = 0;
  virtual int32_t getHostVersion(int32_t* version) = 0;
  virtual int32_t getRegisteredName(int32_t maxChars, char16_t* text) = 0;
  virtual int32_t getFlag13(int32_t* value) = 0;
  // 1 when the module is polyphonic (one object per voice), else 0.
  virtual int32_t getModuleFlag2(int32_t* value) = 0;
  virtual int32_t getFlag15(int32_t* value) = 0;
  // A table of `count` 32-bit entries shared by every module of the instance under the name and
  // sample rate: *needsFilling is 1 for the first asker, which fills it, and 0 afterwards.
  virtual int32_t allocateSharedMemory(const char16_t* name, void** data, float sampleRate,
                                       int32_t count, int32_t* needsFilling) = 0;
  // The full path of a file name (in the plug-in's data folder unless absolute). Call it from
  // open, not while processing.
  virtual int32_t resolveFilename(const char16_t* name, int32_t maxChars, char16_t* path) = 0;

 protected:
  ~IMpHost() = default;
};

class IMpGuiModule : public IMpUnknown {
 public:
  virtual int32_t initialize() = 0;
  // A GUI pin's value for a voice (then notifyPin).
  virtual int32_t setPin(int32_t pinIndex, int32_t voice, int32_t size, const void* data) = 0;
  virtual int32_t notifyPin(int32_t pinIndex, int32_t voice) = 0;
  virtual int32_t receiveMessageFromAudio(int32_t id, int32_t size, const void* data) = 0;
  // Add entries with IMpUserInterfaceHost::addContextMenuItem during this call only.
  virtual int32_t populateContextMenu() = 0;
  virtual int32_t onContextMenu(int32_t index) = 0;

 protected:
  ~IMpGuiModule() = default;
};

// A GUI drawn into the panel.
class IMpGuiDrawing : public IMpUnknown {
 public:
  // Draws at the context's origin, clipped to the object.
  virtual int32_t paint(cairo_t* context) = 0;
  // The size wanted within what is available.
  virtual int32_t measure(int32_t availableWidth, int32_t availableHeight, MpSize* size) = 0;
  // Where the object is (panel coordinates).
  virtual int32_t arrange(const MpArrangeRect* rect) = 0;
  virtual int32_t open() = 0;
  virtual int32_t close() = 0;
  // Mouse input in the object's own coordinates (the panel's flags, the point).
  virtual int32_t onLButtonDown(uint32_t flags, int32_t x, int32_t y) = 0;
  virtual int32_t onMouseMove(uint32_t flags, int32_t x, int32_t y) = 0;
  virtual int32_t onLButtonUp(uint32_t flags, int32_t x, int32_t y) = 0;

 protected:
  ~IMpGuiDrawing() = default;
};

// A GUI in an X11 window of its own.
class IMpGuiWindow : public IMpUnknown {
 public:
  virtual int32_t measure(int32_t availableWidth, int32_t availableHeight, MpSize* size) = 0;
  // Where the window goes, in the parent window's client coordinates.
  virtual int32_t arrange(const MpArrangeRect* rect) = 0;
  // Makes the window as a child of `parent` (on a connection of the module's own) and answers
  // it in *child.
  virtual int32_t open(MpWindow parent, MpWindow* child) = 0;
  virtual int32_t close() = 0;

 protected:
  ~IMpGuiWindow() = default;
};

// The host of a GUI object.
class IMpUserInterfaceHost : public IMpUnknown {
 public:
  // Sets the GUI pin of that index for a voice (the value goes to whatever it is wired to).
  virtual int32_t setPin(int32_t pinIndex, int32_t voice, int32_t size, const void* data) = 0;
  virtual int32_t sendMessageToAudio(int32_t id, int32_t size, const void* data) = 0;
  virtual int32_t reserved5(void* unused) = 0;
  virtual int32_t getHandle(int32_t* handle) = 0;
  virtual int32_t getHostId(int32_t maxChars, char16_t* text) = 0;
  virtual int32_t getHostVersion(int32_t* version) = 0;
  virtual int32_t getFlag9(int32_t* value) = 0;
  virtual int32_t resolveFilename(const char16_t* name, int32_t maxChars, char16_t* path) = 0;
  // During populateContextMenu: an entry that comes back as onContextMenu(index) when chosen
  // (index 0 to 498).
  virtual int32_t addContextMenuItem(const char16_t* text, int32_t index) = 0;
  virtual int32_t getPinCount(int32_t* count) = 0;

 protected:
  ~IMpUserInterfaceHost() = default;
};

// The panel side of a GUI drawn into the panel.
class ITwGraphicsHostComposited : public IMpUnknown {
 public:
  virtual int32_t setCapture() = 0;
  virtual int32_t getCapture(int32_t* captured) = 0;
  virtual int32_t releaseCapture() = 0;
  // Repaints the rectangle, or the whole object for null.
  virtual int32_t invalidateRect(const MpRect* rect) = 0;
  // From the object's coordinates to the screen's, in place.
  virtual int32_t mapPointToScreen(MpPoint* point) = 0;
  // A text style of the panel's skin by name (any case; an unknown one answers the skin's
  // default): its record, and its font for cairo_set_scaled_font (null when none; valid while
  // the GUI object lives).
  virtual int32_t getFontInfo(const char16_t* style, MpFontInfo* info,
                              cairo_scaled_font_t** font) = 0;

 protected:
  ~ITwGraphicsHostComposited() = default;
};

class IMpGraphicsHostWinGdi : public IMpUnknown {
 protected:
  ~IMpGraphicsHostWinGdi() = default;
};

// The panel side of a GUI in a window of its own.
class ITwGraphicsHostWinGdi : public IMpGraphicsHostWinGdi {
 public:
  virtual int32_t getFontInfo(const char16_t* style, MpFontInfo* info,
                              cairo_scaled_font_t** font) = 0;

 protected:
  ~ITwGraphicsHostWinGdi() = default;
};

// The export of a module library.
using MpGetFactoryFunction = int32_t (*)(void** factory);
inline constexpr char MP_FACTORY_EXPORT[] = "MP_GetFactory";

}  // namespace gmpi
