#pragma once
// Bridges between GUI pins and a patch parameter's value, made on the heap when the panel is
// wired and never pointed at by their maker: each deletes itself when the last control
// attached to it detaches.
// - in_gui_converter: plain GUI input pins follow a parameter's variable (its metadata is
//   stripped, so a MetaData_none pin can follow a ranged, enumerated or file-name value).
// - in_gui_splitter: several GUI output pins drive one parameter's control.
// GUI thread only.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/value_binding.h"

class in_gui_converter_base {
 public:
  virtual ~in_gui_converter_base() = default;
  // The inner control that attaches to the parameter's variable.
  virtual generic_control* getControl() = 0;
};

class in_gui_splitter_base {
 public:
  virtual ~in_gui_splitter_base() = default;
  // Adds an inner control attached to a GUI output pin's variable; answers that attachment.
  virtual bool addSource(generic_feature* source) = 0;
};

template <class T, class Meta>
class in_gui_converter final : public has_features,
                               public variable_addin<T, MetaData_none>,
                               public in_gui_converter_base {
 public:
  in_gui_converter() : variable_addin<T, MetaData_none>(this), inner_(this) {}

  generic_control* getControl() override { return &inner_; }

  // The parameter's variable changed (or the inner control was attached): pins on this
  // variable hear it.
  void onControlUpdate(generic_control* control) override {
    if (control != &inner_) return;
    this->setValue(inner_.getValue(), &inner_);
  }
  // A pin set this variable: the parameter's variable follows, without calling back.
  void onVariableChanged(generic_variable*) override { inner_.setValue(this->getValue()); }

  void detachControl(generic_control* control) override {
    generic_feature::detachControl(control);
    if (!this->hasControls()) delete this;
  }

 private:
  control_addin<T, Meta> inner_;
};

template <class T, class Meta>
class in_gui_splitter final : public has_features,
                              public variable_addin<T, Meta>,
                              public in_gui_splitter_base {
 public:
  using source_control = control_addin<T, MetaData_none>;

  in_gui_splitter() : variable_addin<T, Meta>(this) {}
  ~in_gui_splitter() override {
    dying_ = true;
    for (source_control* c : sources_) delete c;
  }

  bool addSource(generic_feature* source) override {
    auto* c = new source_control(this);
    sources_.push_back(c);
    return c->attach(source);
  }

  // A source pin changed: the parameter's control hears it through this variable.
  void onControlUpdate(generic_control* control) override {
    auto* c = dynamic_cast<source_control*>(control);
    if (!c || std::find(sources_.begin(), sources_.end(), c) == sources_.end()) return;
    this->setValue(c->getValue(), c);
  }
  // This variable changed: every source takes the value; the one that sent it already holds it.
  void onVariableChanged(generic_variable*) override {
    for (size_t i = 0; i < sources_.size(); ++i) sources_[i]->setValue(this->getValue());
  }

  void detachControl(generic_control* control) override {
    generic_feature::detachControl(control);
    if (!dying_ && !this->hasControls()) delete this;
  }

  const std::vector<source_control*>& sources() const { return sources_; }

 private:
  std::vector<source_control*> sources_;
  bool dying_ = false;
};

// Binds a GUI input pin to a parameter's variable through a new converter of the parameter's
// datatype (DT_ENUM, DT_STRING, DT_BOOL, DT_FLOAT, DT_INT). The pin first leaves its current
// variable. When the pin cannot attach to the converter, the converter is released at once
// (nothing else would ever release it) and the answer is false.
bool bind_gui_input_to_parameter(int32_t datatype, generic_control* pin,
                                 generic_feature* parameterVariable);

// Binds a GUI output pin's variable to a parameter's control: the splitter the control is
// already attached to is reused, otherwise a new one of the datatype is made and the control
// attached to it (a splitter the control cannot attach to is released at once); then the pin
// becomes a source. Answers whether the pin's variable accepted the source.
bool bind_gui_output_to_parameter(int32_t datatype, generic_control* parameterControl,
                                  generic_feature* pinVariable);
