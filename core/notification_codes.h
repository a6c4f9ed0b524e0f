#pragma once
// Every notification code of the system, with its value. Two families that share nothing but
// the word, each numbered on its own:
//
//   DocNotification  Notifier::notify(code, data) on the GUI thread: document objects and
//                    parameters tell the panel objects subscribed to them; a few travel along
//                    connections to modules, or from one panel object to another directly.
//   UiNotification   CUG::SendUiNotify(code, value): a document module tells its audio-side
//                    twin and the twin's voice clones ("noti" on the GUI-to-audio queue, taken
//                    on the audio thread by ug_base::onUiNotify). The meaning of a code is the
//                    receiving module type's; ug_base itself knows only UN_SEND_PENDING.
//
// The values are fixed: the same number means the same thing throughout one family.

#include <cstdint>

enum DocNotification : int32_t {
  // ---- Sent by document objects (modules, containers, connections, pins) through their own
  // Notifier unless noted ----
  DN_PLUGS_CHANGED = 7,   // through the parent container; data: the child module (CDocOb*) whose
                          // plugs were added or changed, or whose panel must be built again
  DN_DESTROYING = 8,      // the source is going: every subscriber unsubscribes; repeated until
                          // none is left (also sent by parameters and panel objects)
  DN_SELECTION = 9,       // data: the new selection state, 0 or 1
  DN_TITLE = 10,          // data: const CString* new title (pins: new name)
  DN_CHILD_ADDED = 17,    // through the container; data: the added child (CDocOb*)
  DN_CHILD_REMOVED = 18,  // through the container; data: the removed child (CDocOb*)
  DN_SHOW_ICON = 19,      // data byte: whether a module's title leaves room for its icon
  DN_REOPEN = 20,         // the skin changed: views reload their background, reopen children
  DN_REDRAW = 28,         // the object's picture changed (a module's program list or a program
                          // name, a self-drawing module's state): owner-drawn objects repaint
  DN_PLACEMENT = 35,      // data: the view kind whose placement changed, or 0 for a connection
  DN_FEEDBACK = 36,       // a connection was marked as part of a feedback path
  DN_PANEL_FILLED = 44,   // through the container, whose panel view was filled; data: pointer
                          // to its "hide spare" byte (a module title takes the low byte as a flag)
  DN_SDK_MESSAGE = 60,    // data: const SdkMessage*, an "sdk" record for the module's own GUI

  // ---- Sent by a parameter (generic_parameter) to the panel objects that watch it ----
  DN_NAME_CHANGED = 30,         // the name changed (ParamMsgMap's name field)
  DN_VALUE_CHANGED = 31,        // data 0: the value changed; 1: redraw the shown value
  DN_CONTROLLER_CHANGED = 32,   // the MIDI controller assigned changed
  DN_NRPN_CHANGED = 33,         // the NRPN assigned changed
  DN_APPEARANCE_CHANGED = 37,   // range, list or other appearance settings changed
  DN_WRITABILITY_CHANGED = 38,  // the value became writable or read-only

  // ---- Plug events: forwarded along connections to the nearest module (IPlug::forwardEvent,
  // IPlug::forwardEventDownstream), which hears them in CUG::HandleNotification ----
  DN_PLUG_LIST_CHANGED = 27,       // the enumeration list of a connected plug changed, or an
                                   // enumeration plug was just connected
  DN_PLUG_DEFAULT_CHANGED = 47,    // a connected plug's default changed
  DN_GUI_INPUT_DISCONNECTED = 54,  // a GUI input lost its connection

  // ---- Heard by a panel object about its children ----
  DN_BRING_TO_FRONT = 51,  // data: the document object whose open panel objects come forward
  DN_SEND_TO_BACK = 55,    // data: the document object whose open panel objects go back

  // ---- From one panel object to another, not through a Notifier ----
  DN_SCROLL_POSITION = 13,  // a scrolling frame to its child; data: const ui::Point* the scroll
                            // position (a view keeps it as its origin)
  DN_FRAME_MOVED = 45,      // a module frame to its plug windows (none are built here)
  DN_FRAME_SELECTION = 46,  // a module frame to its plug windows (none are built here)

  // ---- To the document (IDocument::OnDocObNotify) ----
  DN_PIN_DEFAULT_CHANGED = 57,  // record: PinDefaultNotice; the default of a GUI pin without a
                                // panel-side variable changed
};

enum UiNotification : int32_t {
  UN_SEND_PENDING = 1,         // any module: send the outputs marked pending once
  UN_CHANNEL_STATES = 1,       // SoundFont players, in place of the above: take the document's
                               // bank and program per channel
  UN_KEY_DOWN = 3,             // "KeyBoard": value: the key pressed
  UN_KEY_UP = 4,               // "KeyBoard": value: the key released (ignored below 0)
  UN_SEGMENTS_CHANGED = 7,     // envelope: the document published a new segment table
  UN_ASSIGNMENTS_CHANGED = 8,  // hosted VST plug-in: the controller assignments changed
  UN_BANK_CHANGED = 9,         // SoundFont players: the bank changed, take the mailbox's
};
