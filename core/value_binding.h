#pragma once
// Value binding: a variable holds one typed value with its metadata and tells the controls
// attached to it, in attachment order, when the value or the metadata changed. A control is
// attached to exactly one variable (or to the process-wide dummy of its type while detached).
// Everything here runs on the GUI thread; nothing is locked.

#include <cstdint>
#include <vector>

#include "core/metadata.h"
#include "platform/text.h"

class generic_control;
class generic_feature;
class generic_variable;

// What an owner tells the panel about one of its bindable features.
struct FeatureInfo {
  CString name;
  int32_t datatype = 0;
  CString metadata;
  generic_control* control = nullptr;   // the owner's value sink for the feature, or none
  generic_feature* variable = nullptr;  // the owner's value source for the feature, or none
  uint8_t flag = 0;
  int32_t flags = 0;
};

// An object that owns features and hears about their activity.
class has_features {
 public:
  virtual ~has_features() = default;
  // Describes feature `index` (0, 1, ... until false).
  virtual bool getFeatureInfo(int32_t index, FeatureInfo& info) { return false; }
  // One of the owner's controls saw a new value on its variable.
  virtual void onControlUpdate(generic_control* control) {}
  // One of the owner's controls was attached, or its variable's metadata changed.
  virtual void onControlAttached(generic_control* control) {}
  // One of the owner's variables took a new value through setValue.
  virtual void onVariableChanged(generic_variable* variable) {}

  // The control / variable of the first feature (index 0, 1, ... while getFeatureInfo answers
  // true) whose name is exactly `name`; null when none is.
  generic_control* findControl(CStringView name) {
    FeatureInfo info;
    for (int32_t i = 0; getFeatureInfo(i, info); ++i, info = FeatureInfo{}) {
      if (info.name == name) return info.control;
    }
    return nullptr;
  }
  generic_feature* findVariable(CStringView name) {
    FeatureInfo info;
    for (int32_t i = 0; getFeatureInfo(i, info); ++i, info = FeatureInfo{}) {
      if (info.name == name) return info.variable;
    }
    return nullptr;
  }
};

// Something controls attach to. It does not own its controls.
class generic_feature {
 public:
  generic_feature() = default;
  generic_feature(const generic_feature&) = delete;
  generic_feature& operator=(const generic_feature&) = delete;
  // Takes the controls off the list, front first, each before it hears onDetached.
  virtual ~generic_feature();
  // Removes every entry that is this control.
  virtual void detachControl(generic_control* control);
  virtual void notifyControls(generic_control* sender) = 0;
  virtual void onValueSet() = 0;

  bool hasControls() const { return !controls_.empty(); }
  const std::vector<generic_control*>& controls() const { return controls_; }
  // The feature's part of attaching: appends the control.
  void appendControl(generic_control* control) { controls_.push_back(control); }

 protected:
  std::vector<generic_control*> controls_;
};

class generic_variable : public generic_feature {
 public:
  // Every control but the sender hears onValueChanged, front first.
  void notifyControls(generic_control* sender) override;
  // Every control re-reads metadata then value, front first.
  void refreshAllControls();
};

// The value sink. The destructor of every concrete control detaches it from its variable.
class generic_control {
 public:
  generic_control() = default;
  generic_control(const generic_control&) = delete;
  generic_control& operator=(const generic_control&) = delete;
  virtual ~generic_control() = default;
  // Appends this control to the feature's list; typed controls check the feature's type first.
  virtual bool attach(generic_feature* feature) {
    feature->appendControl(this);
    return true;
  }
  // Forgets the variable without touching its list.
  virtual void clearVariable() = 0;
  // The variable is going away and has already taken this control off its list. By default
  // the control just forgets it; GUI input pins also tell their listeners.
  virtual void onDetached() { clearVariable(); }
  virtual void spareHook(int32_t) {}
  virtual void onValueChanged() {}
  virtual void onMetaDataChanged() {}
  virtual generic_feature* getVariable() = 0;
  virtual bool isAttached() = 0;

  // Takes this control off its variable's list (a dummy holds no entry).
  void detachFromVariable() {
    if (generic_feature* v = getVariable()) v->detachControl(this);
  }
  // Detaches and falls back to the dummy: what a caller does before attaching elsewhere.
  void detach() {
    generic_feature* v = getVariable();
    clearVariable();
    if (v) v->detachControl(this);
  }
};

inline generic_feature::~generic_feature() {
  while (!controls_.empty()) {
    generic_control* c = controls_.front();
    controls_.erase(controls_.begin());
    c->onDetached();
  }
}

inline void generic_feature::detachControl(generic_control* control) {
  std::erase(controls_, control);
}

inline void generic_variable::notifyControls(generic_control* sender) {
  // Walked by index so that a control leaving the list meanwhile cannot invalidate the walk.
  for (size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i] != sender) controls_[i]->onValueChanged();
  }
}

inline void generic_variable::refreshAllControls() {
  for (size_t i = 0; i < controls_.size(); ++i) {
    generic_control* c = controls_[i];
    c->onMetaDataChanged();
    if (i < controls_.size() && controls_[i] == c) c->onValueChanged();
  }
}

// The typed interface a control looks for when it attaches.
template <class T, class Meta>
class variable_base : public generic_variable {
 public:
  using value_type = T;
  using meta_type = Meta;
  // Control-facing setter: a changed value is stored, onValueSet runs, then every control but
  // the sender hears. An equal value (IEEE equality for floats: +0 equals -0, NaN never
  // equals) does nothing.
  virtual void setValue(const T& value, generic_control* sender = nullptr) = 0;
  // Owner-facing setter: a changed value reaches every control; onValueSet is not called.
  virtual void setValueAndNotifyAll(const T& value) = 0;
  // Initialisation: stores without comparing or telling anyone.
  virtual void setValueQuiet(const T& value) = 0;
  virtual T getValue() const = 0;
  virtual Meta& getMetaData() = 0;
};

template <class T, class Meta>
class variable : public variable_base<T, Meta>, public Meta {
 public:
  variable() : value_{} {}

  void onValueSet() override {}
  void setValue(const T& value, generic_control* sender = nullptr) override {
    if (value_ == value) return;
    value_ = value;
    onValueSet();
    this->notifyControls(sender);
  }
  void setValueAndNotifyAll(const T& value) override {
    if (value_ == value) return;
    value_ = value;
    this->notifyControls(nullptr);
  }
  void setValueQuiet(const T& value) override { value_ = value; }
  T getValue() const override { return value_; }
  Meta& getMetaData() override { return *this; }
  void onMetaDataChanged() override { this->refreshAllControls(); }

 protected:
  T value_;
};

// The do-nothing variable a detached control points at; one per loaded library and type,
// destroyed when the library unloads (so a plug-in loaded and unloaded again leaves nothing
// behind; every control has detached by then). It keeps a value given through setValueQuiet.
template <class T, class Meta>
class variable_dummy final : public variable<T, Meta> {
 public:
  static variable_dummy& instance() {
    static variable_dummy dummy;
    return dummy;
  }
  void onValueSet() override {}
  void setValue(const T&, generic_control* = nullptr) override {}
  void setValueAndNotifyAll(const T&) override {}

 private:
  variable_dummy() = default;
};

// A variable that tells its owner when setValue stored a new value.
template <class T, class Meta>
class variable_addin : public variable<T, Meta> {
 public:
  explicit variable_addin(has_features* owner) : owner_(owner) {}
  void onValueSet() override {
    if (owner_) owner_->onVariableChanged(this);
  }
  has_features* owner() const { return owner_; }

 private:
  has_features* owner_;
};

template <class T, class Meta>
class control_std : public generic_control {
 public:
  using variable_type = variable_base<T, Meta>;
  using dummy_type = variable_dummy<T, Meta>;

  control_std() : variable_(&dummy_type::instance()) {}
  ~control_std() override { detach(); }

  // Attaches to a variable of exactly this value and metadata type: the control joins its list
  // and hears onMetaDataChanged then onValueChanged. Any other feature leaves the control
  // detached and answers false. A control still on another variable's list leaves it first,
  // so no list keeps an entry for a control that points elsewhere.
  bool attach(generic_feature* feature) override {
    auto* typed = dynamic_cast<variable_type*>(feature);
    if (typed && typed == variable_ && isAttached()) {
      onMetaDataChanged();
      onValueChanged();
      return true;
    }
    if (isAttached()) detach();
    if (!typed || typed == &dummy_type::instance()) return false;
    variable_ = typed;
    typed->appendControl(this);
    onMetaDataChanged();
    onValueChanged();
    return true;
  }
  void clearVariable() override { variable_ = &dummy_type::instance(); }
  generic_feature* getVariable() override { return variable_; }
  bool isAttached() override { return variable_ != &dummy_type::instance(); }

  variable_type* typedVariable() const { return variable_; }
  T getValue() const { return variable_->getValue(); }
  // Sets the variable with this control as sender, so it is not called back.
  void setValue(const T& value) { variable_->setValue(value, this); }

 protected:
  variable_type* variable_;
};

// A control that reports to its owner.
template <class T, class Meta>
class control_addin : public control_std<T, Meta> {
 public:
  explicit control_addin(has_features* owner) : owner_(owner) {}
  void onValueChanged() override {
    if (owner_) owner_->onControlUpdate(this);
  }
  void onMetaDataChanged() override {
    if (owner_) owner_->onControlAttached(this);
  }
  has_features* owner() const { return owner_; }

 private:
  has_features* owner_;
};
