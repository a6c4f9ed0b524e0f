#include "vst/host_call_queue.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "platform/vst/vst_abi.h"

void HostCallQueue::push(const Call& call) {
  std::lock_guard<std::mutex> guard(mutex_);
  calls_.push_back(call);
  if (calls_.size() >= mergeAt_) {
    merge();
    mergeAt_ = std::max(kRoom, 2 * calls_.size());
  }
  size_.store(calls_.size());
}

bool HostCallQueue::pop(Call& call) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (calls_.empty()) return false;
  call = calls_.front();
  calls_.pop_front();
  size_.store(calls_.size());
  if (calls_.empty()) mergeAt_ = kRoom;
  return true;
}

void HostCallQueue::merge() {
  // What a parameter's calls amount to: its last value, and how its gestures stand (an end
  // first closes one the host heard begin before; a begin last leaves one open).
  struct Parameter {
    int32_t index;
    bool endFirst = false;
    bool begun = false;
    bool open = false;
    bool hasValue = false;
    float value = 0.0f;
  };
  // In the order of their first call: parameters, and requests (each once).
  struct Key {
    bool parameter;
    size_t at;
  };
  std::vector<Key> order;
  std::vector<Parameter> parameters;
  std::vector<Call> requests;
  std::unordered_map<int32_t, size_t> byIndex;
  for (const Call& c : calls_) {
    const bool edit = c.opcode == vst::audioMasterAutomate ||
                      c.opcode == vst::audioMasterBeginEdit || c.opcode == vst::audioMasterEndEdit;
    if (!edit) {
      auto same = [&](const Call& r) {
        return r.opcode == c.opcode && r.index == c.index && r.value == c.value && r.opt == c.opt;
      };
      if (std::find_if(requests.begin(), requests.end(), same) == requests.end()) {
        order.push_back({false, requests.size()});
        requests.push_back(c);
      }
      continue;
    }
    auto [it, added] = byIndex.emplace(c.index, parameters.size());
    if (added) {
      order.push_back({true, parameters.size()});
      parameters.push_back({c.index});
    }
    Parameter& p = parameters[it->second];
    if (c.opcode == vst::audioMasterAutomate) {
      p.hasValue = true;
      p.value = c.opt;
    } else if (c.opcode == vst::audioMasterBeginEdit) {
      p.begun = true;
      p.open = true;
    } else {
      if (!p.begun) p.endFirst = true;
      p.open = false;
    }
  }
  calls_.clear();
  for (const Key& k : order) {
    if (!k.parameter) {
      calls_.push_back(requests[k.at]);
      continue;
    }
    const Parameter& p = parameters[k.at];
    auto call = [&](int32_t opcode) {
      calls_.push_back({opcode, p.index, 0, opcode == vst::audioMasterAutomate ? p.value : 0.0f});
    };
    if (p.endFirst) {
      // The last value inside the gesture the host has open, then its end; a gesture begun
      // later and not ended yet begins again.
      if (p.hasValue) call(vst::audioMasterAutomate);
      call(vst::audioMasterEndEdit);
      if (p.open) call(vst::audioMasterBeginEdit);
    } else {
      if (p.begun) call(vst::audioMasterBeginEdit);
      if (p.hasValue) call(vst::audioMasterAutomate);
      if (p.begun && !p.open) call(vst::audioMasterEndEdit);
    }
  }
}
