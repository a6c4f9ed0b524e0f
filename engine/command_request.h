#pragma once
// Programs that modules start ("OS Command"): the audio thread never starts one itself. It
// queues an "exec" message for the application (handle kDriverHandle) on the audio-to-GUI queue,
// and the GUI side starts the program in its idle time: the command text split into arguments
// (platform/process.h, no shell), the plug-in library's folder as working folder, without
// waiting for it. Starting programs is off unless the user settings enable it (os_command); a
// module that may not start one sends a notice instead, once, which the GUI side shows the user.
//
// Payload of "exec": int32 module handle, int32 kind (CommandRequest::Kind), the command text.

#include <cstdint>

#include "platform/text.h"

class InterThreadQueBase;
class my_input_stream;

struct CommandRequest {
  enum Kind : int32_t { kStart = 0, kDisabledNotice = 1 };
  int32_t handle = 0;
  int32_t kind = kStart;
  CString command;
};

// Audio thread: queues a request. False when there is no queue or it did not fit (counted by
// the queue).
bool send_command_request(InterThreadQueBase* queue, int32_t handle, CommandRequest::Kind kind,
                          CStringView command);

// GUI thread: reads an "exec" payload; false for one that is malformed.
bool read_command_request(my_input_stream& stream, CommandRequest& request);

// GUI thread: carries out a request. A start (only while the user settings enable it) splits
// the command and starts the program in the plug-in library's folder; a failure to start, and the
// notice of a module that may not start programs, are shown to the user as "<module> : <text>".
// True when a program was started.
bool carry_out_command_request(const CommandRequest& request, CStringView moduleName);

// The text of the notice of a module that may not start programs.
CStringView command_disabled_text();
