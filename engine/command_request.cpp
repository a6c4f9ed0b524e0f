/*
 * Carries a request to start a program from a module to the GUI side and acts on it there. One
 * function writes handle, kind and text into a queue message, a second reads them back in that
 * order and checks them, and a third starts the program or tells the user why it did not.
 */
#include "engine/command_request.h"

#include <string>

#include "core/user_settings.h"
#include "engine/message_stream.h"
#include "platform/kernel.h"
#include "platform/process.h"
#include "platform/user_message.h"

bool send_command_request(InterThreadQueBase* queue, int32_t handle, CommandRequest::Kind kind,
                          CStringView command) {
  if (!queue) return false;
  my_msg_que_output_stream s(queue, kDriverHandle, msg_id::exec);
  // The payload length goes first and must equal what follows: 8 bytes for the two int32 values,
  // then the encoded text.
  s.writeInt(8 + my_output_stream::textSize(command));
  s.writeInt(handle);
  s.writeInt(kind);
  s.writeWString(command);
  return s.send();
}

bool read_command_request(my_input_stream& stream, CommandRequest& request) {
  request.handle = stream.readInt();
  request.kind = stream.readInt();
  // On false the request may already be partly overwritten, so callers must not use it.
  if (!stream.readString(request.command) || stream.overrun()) return false;
  return request.kind == CommandRequest::kStart || request.kind == CommandRequest::kDisabledNotice;
}

CStringView command_disabled_text() {
  return u"Starting programs is switched off (os_command in the user settings); the command was "
         u"not run";
}

namespace {

void tell_user(CStringView moduleName, CStringView text) {
  CString m(moduleName);
  m += u" : ";
  m += text;
  user_message::show(user_message::Type::warning, m);
}

// The folder of the plug-in library (the program's own folder when linked into it).
std::string library_folder() {
  const std::string path = kernel::own_library_path();
  const size_t slash = path.find_last_of('/');
  // The slash is kept: "/a/b/x.so" gives "/a/b/". Without a slash the current folder is used.
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

}  // namespace

bool carry_out_command_request(const CommandRequest& request, CStringView moduleName) {
  // The setting is checked here too; a start it refuses returns false without a message, as only
  // the notice kind shows one.
  if (request.kind == CommandRequest::kDisabledNotice || !user_settings().os_command) {
    if (request.kind == CommandRequest::kDisabledNotice)
      tell_user(moduleName, command_disabled_text());
    return false;
  }
  const std::string text = text::to_utf8(request.command);
  std::string error;
  if (process::start_detached(process::split_command_line(text), library_folder(), error))
    return true;
  CString m = u"Could not start \"";
  m += request.command;
  m += u"\": ";
  m += text::from_utf8(error);
  tell_user(moduleName, m);
  return false;
}
