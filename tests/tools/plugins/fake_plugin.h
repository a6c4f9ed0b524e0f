/*
 * Bridges a table of C function pointers to C++ objects: the constructor fills the record with
 * static functions and stores its own address in it, so a call that brings only the record still
 * finds its object. Subclasses set the remaining fields, such as counts and flags, and answer
 * through the four pure virtual functions. Requests in the other direction go through host(),
 * which passes the same record along. Objects must come from new, because the close opcode deletes
 * them.
 */
#pragma once
// Base of the test plug-ins: owns the AEffect record and routes the host's calls to virtual
// functions. Written against our own interface header, as the product's plug-in is.

#include "platform/vst/plugin_entry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

namespace fake {

class Plugin {
 public:
  explicit Plugin(vst::HostCallback host) : m_host(host) {
    // Zeroed first, so that a field no constructor sets reads as 0 or null.
    std::memset(&m_effect, 0, sizeof m_effect);
    m_effect.magic = vst::kEffectMagic;
    m_effect.dispatcher = &Plugin::dispatcher_proc;
    m_effect.process = &Plugin::process_proc;
    m_effect.processReplacing = &Plugin::process_replacing_proc;
    m_effect.setParameter = &Plugin::set_parameter_proc;
    m_effect.getParameter = &Plugin::get_parameter_proc;
    m_effect.object = this;
    m_effect.ioRatio = 1.0f;
  }
  virtual ~Plugin() = default;

  vst::AEffect* effect() { return &m_effect; }

 protected:
  virtual intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                            float opt) = 0;
  virtual void process(float** in, float** out, int32_t frames, bool replacing) = 0;
  virtual void set_parameter(int32_t index, float value) = 0;
  virtual float get_parameter(int32_t index) = 0;

  intptr_t host(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                float opt = 0) {
    return m_host ? m_host(&m_effect, opcode, index, value, ptr, opt) : 0;
  }
  // The capacity counts the terminator and must be at least 1: with 8, a longer text is cut to 7
  // characters and a 0.
  static void copy(void* ptr, const char* text, size_t capacity) {
    const size_t n = std::min(std::strlen(text), capacity - 1);
    std::memcpy(ptr, text, n);
    static_cast<char*>(ptr)[n] = 0;
  }

  vst::AEffect m_effect;
  vst::HostCallback m_host;

 private:
  static Plugin* self(vst::AEffect* e) { return static_cast<Plugin*>(e->object); }
  static intptr_t dispatcher_proc(vst::AEffect* e, int32_t opcode, int32_t index, intptr_t value,
                                  void* ptr, float opt) {
    try {
      // Close is handled here and never reaches dispatch(); the virtual destructor runs the
      // subclass's cleanup, and the record dies with the object.
      if (opcode == vst::effClose) {
        delete self(e);
        return 1;
      }
      return self(e)->dispatch(opcode, index, value, ptr, opt);
    } catch (const std::exception&) {
      return 0;
    }
  }
  static void process_proc(vst::AEffect* e, float** in, float** out, int32_t frames) {
    self(e)->process(in, out, frames, false);
  }
  static void process_replacing_proc(vst::AEffect* e, float** in, float** out, int32_t frames) {
    self(e)->process(in, out, frames, true);
  }
  static void set_parameter_proc(vst::AEffect* e, int32_t index, float value) {
    self(e)->set_parameter(index, value);
  }
  static float get_parameter_proc(vst::AEffect* e, int32_t index) {
    return self(e)->get_parameter(index);
  }
};

}  // namespace fake
