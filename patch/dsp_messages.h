#pragma once
// Payloads of the messages between a patch parameter (or its patch manager) and the audio side.
// They use the engine's message ids and payload encodings (engine/message_stream.h): a payload
// is built in memory with MessagePayload and read with PayloadReader, which never reads past it.
//
// The outgoing road is IDspMessageSink (core/doc_interfaces.h), which the container hands out
// while it has its audio-side twin and the engine driver exists. GUI thread.

#include <cstdint>

#include "engine/message_stream.h"

namespace patch_msg = msg_id;

using MessagePayload = byte_buffer_output_stream;
using PayloadReader = byte_buffer_input_stream;

// Four characters packed into one message id (see four_char_code).
template <size_t N>
constexpr int32_t patch_message_id(const char (&id)[N]) {
  return four_char_code(id);
}
