#include "tests/support/panel_sweep.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <type_traits>
#include <utility>

#include "core/container.h"
#include "core/cug.h"
#include "core/generic_parameter.h"
#include "core/gui_pin.h"
#include "core/metadata.h"
#include "core/module_flags.h"
#include "core/module_registry.h"
#include "core/value_binding.h"
#include "gui/panel_lock.h"
#include "gui/skin.h"
#include "gui/skin_bundle.h"
#include "platform/ui/dialog.h"
#include "platform/ui/keys.h"
#include "tests/support/panel_test_bench.h"
#include "tests/support/project_builder.h"
#include "tools/twskin/skin_art.h"

namespace tw_test {

namespace {

constexpr ui::Rect kScreen{0, 0, 360, 260};
constexpr DocRect kPlacement{20, 20, 300, 220};

// One kind of hostile value, in the form each road takes.
struct Hostile {
  const char* name;
  double number;      // float and double values
  int32_t integer;    // int values
  int16_t shortInt;   // enumeration values
  uint8_t boolByte;   // a bool's raw byte
  CString text;       // texts: names, lists, hints, file names
  CString valueText;  // a number as text (pin defaults, a parameter's value text)
};

CString overlong_text() {
  // Longer than every limit a field keeps, with what parsers and layouts trip over: line
  // breaks, tabs, list separators, characters outside the basic plane and a lone surrogate.
  CString unit = u"Wide\u00e9\u4e2d\U0001F3B9 = ,\t;\r\n%s%n\\";
  unit.push_back(char16_t(0xD800));
  CString text;
  while (text.size() < 70000) text += unit;
  return text;
}

const std::vector<Hostile>& hostile_kinds() {
  static const std::vector<Hostile> kinds = {
      {"not a number", std::numeric_limits<double>::quiet_NaN(),
       std::numeric_limits<int32_t>::min(), std::numeric_limits<int16_t>::min(), 0xFF, u"nan",
       u"nan"},
      {"infinite", std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max(),
       std::numeric_limits<int16_t>::max(), 2, u"inf", u"inf"},
      {"huge", 3.0e38, 1000000000, 30000, 1, u"1e308", u"1e38"},
      {"negative", -1.0e6, -1, -1, 0, u"-1", u"-1e6"},
      {"empty", 0.0, 0, 0, 0, u"", u""},
      {"overlong", -3.0e38, -1000000000, -30000, 0x80, overlong_text(), overlong_text()},
      {"out of range", 1.0e9, 99999, 9999, 1,
       u"=,,a=,=5,range 10,-10,b=99999999999,c=-2147483649,range -2147483648,2147483647,"
       u"d=-5,e",
       u"99999"},
  };
  return kinds;
}

std::string narrow(CStringView text) { return text::to_utf8(CString(text)); }

void use_default_skin() {
  use_test_fonts();
  SkinList& list = get_skin_list();
  if (!list.FindSkin(u"default"))
    list.AddSkin(skin_from_files(&list, u"default", skinart::draw_default_skin()));
}

// The number of pixels that differ (every pixel when the sizes differ).
int64_t differing_pixels(const ui::PixelBuffer& a, const ui::PixelBuffer& b) {
  if (a.width() != b.width() || a.height() != b.height())
    return int64_t(std::max(a.width(), b.width())) * std::max(a.height(), b.height());
  int64_t n = 0;
  for (int32_t y = 0; y < a.height(); ++y)
    for (int32_t x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
  return n;
}

void collect(CVisualOb* o, std::vector<CVisualOb*>& out) {
  out.push_back(o);
  for (CVisualOb* c : o->Children()) collect(c, out);
}

std::vector<CVisualOb*> panel_objects(CVisualOb* view) {
  std::vector<CVisualOb*> all;
  if (view) collect(view, all);
  return all;
}

// A panel object found again by its place in the view's tree and its class, each time it is
// needed: what a value does may rebuild part of the panel, and then the object is not there.
struct ObjectRef {
  CVisualOb* view;
  size_t index;
  const std::type_info* type;
  CVisualOb* find() const {
    std::vector<CVisualOb*> all = panel_objects(view);
    if (index >= all.size()) return nullptr;
    CVisualOb& o = *all[index];
    return typeid(o) == *type ? &o : nullptr;
  }
};

// ---- The values a module's panel shows, and the roads they take ----

// A value that can be set to a hostile kind and put back as it was.
struct Road {
  std::string name;
  std::function<void(const Hostile&)> set;
  std::function<void()> restore;
};

// The raw form of a hostile value for a GUI pin's datatype.
std::vector<uint8_t> raw_of(int32_t datatype, const Hostile& h) {
  std::vector<uint8_t> bytes;
  const auto put = [&bytes](const auto& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    bytes.assign(p, p + sizeof(v));
  };
  switch (datatype) {
    case DT_FLOAT: put(static_cast<float>(h.number)); break;
    case DT_DOUBLE: put(h.number); break;
    case DT_INT:
    case DT_ENUM: put(h.integer); break;
    case DT_BOOL: bytes.push_back(h.boolByte); break;
    case DT_STRING: {
      const auto* p = reinterpret_cast<const uint8_t*>(h.text.data());
      bytes.assign(p, p + h.text.size() * 2);
      break;
    }
    case DT_BLOB: bytes.assign(h.text.size() % 4096, 0xA5); break;
    default: break;
  }
  return bytes;
}

void add_gui_pin_roads(const ObjectRef& ref, std::vector<Road>& roads) {
  auto* owner = dynamic_cast<HasGuiPins*>(ref.find());
  if (!owner) return;
  const std::string where = ref.type->name();
  for (int32_t n = 0; n < owner->getGuiPinCount(); ++n) {
    IGuiPin* pin = owner->getGuiPinAt(n);
    if (!pin) continue;
    void* data = nullptr;
    int32_t size = 0;
    if (pin->getValueRaw(&data, &size, 0) != 0) continue;
    auto original = std::make_shared<std::vector<uint8_t>>(
        static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    std::free(data);
    const auto write = [ref, n](const std::vector<uint8_t>& raw) {
      auto* o = dynamic_cast<HasGuiPins*>(ref.find());
      IGuiPin* p = o ? o->getGuiPinAt(n) : nullptr;
      if (!p) return;
      PanelScope scope;
      p->setValueRaw(raw.data(), static_cast<int32_t>(raw.size()), 0);
    };
    const int32_t datatype = pin->getDatatype();
    roads.push_back({where + " GUI pin " + std::to_string(n),
                     [write, datatype](const Hostile& h) { write(raw_of(datatype, h)); },
                     [write, original] { write(*original); }});
  }
}

// The variable of feature `index` of the object (the one its control is attached to).
generic_feature* feature_variable(CVisualOb* object, int32_t index, CString* name = nullptr) {
  auto* owner = dynamic_cast<has_features*>(object);
  FeatureInfo info;
  if (!owner || !owner->getFeatureInfo(index, info)) return nullptr;
  if (name) *name = info.name;
  if (info.variable) return info.variable;
  return info.control ? info.control->getVariable() : nullptr;
}

// A feature's variable of one value and metadata type: set to a hostile value (an enumeration
// list's text too) and put back; false when the feature's variable is of another type.
template <class T, class Meta>
bool add_typed_feature_road(const ObjectRef& ref, int32_t index, const std::string& name,
                            std::vector<Road>& roads) {
  auto* first = dynamic_cast<variable_base<T, Meta>*>(feature_variable(ref.find(), index));
  if (!first) return false;
  const T original = first->getValue();
  std::optional<CString> list;
  if constexpr (std::is_same_v<Meta, MetaData_enum>) list = first->getMetaData().getEnumList();
  const auto find = [ref, index] {
    return dynamic_cast<variable_base<T, Meta>*>(feature_variable(ref.find(), index));
  };
  roads.push_back({name,
                   [find](const Hostile& h) {
                     auto* v = find();
                     if (!v) return;
                     PanelScope scope;
                     if constexpr (std::is_same_v<Meta, MetaData_enum>)
                       v->getMetaData().setEnumList(h.text);
                     if constexpr (std::is_same_v<T, CString>) {
                       v->setValue(h.text);
                     } else if constexpr (std::is_same_v<T, bool>) {
                       v->setValue(h.boolByte != 0);
                     } else if constexpr (std::is_same_v<T, int16_t>) {
                       v->setValue(h.shortInt);
                     } else if constexpr (std::is_integral_v<T>) {
                       v->setValue(static_cast<T>(h.integer));
                     } else {
                       v->setValue(static_cast<T>(h.number));
                     }
                   },
                   [find, original, list] {
                     auto* v = find();
                     if (!v) return;
                     PanelScope scope;
                     if constexpr (std::is_same_v<Meta, MetaData_enum>)
                       v->getMetaData().setEnumList(*list);
                     v->setValue(original);
                   }});
  return true;
}

template <class T>
bool add_feature_road_of(const ObjectRef& ref, int32_t index, const std::string& name,
                         std::vector<Road>& roads) {
  if constexpr (std::is_same_v<T, float>) {
    if (add_typed_feature_road<T, MetaData_ranged<float>>(ref, index, name, roads)) return true;
  }
  if constexpr (std::is_same_v<T, int>) {
    if (add_typed_feature_road<T, MetaData_ranged<int>>(ref, index, name, roads)) return true;
  }
  return add_typed_feature_road<T, MetaData_none>(ref, index, name, roads) ||
         add_typed_feature_road<T, MetaData_enum>(ref, index, name, roads) ||
         add_typed_feature_road<T, MetaData_filename>(ref, index, name, roads);
}

void add_feature_roads(const ObjectRef& ref, std::vector<Road>& roads) {
  auto* owner = dynamic_cast<has_features*>(ref.find());
  if (!owner) return;
  FeatureInfo info;
  for (int32_t i = 0; owner->getFeatureInfo(i, info); ++i) {
    const std::string name =
        std::string(ref.type->name()) + " feature \"" + narrow(info.name) + "\"";
    add_feature_road_of<bool>(ref, i, name, roads) ||
        add_feature_road_of<int>(ref, i, name, roads) ||
        add_feature_road_of<int16_t>(ref, i, name, roads) ||
        add_feature_road_of<float>(ref, i, name, roads) ||
        add_feature_road_of<double>(ref, i, name, roads) ||
        add_feature_road_of<CString>(ref, i, name, roads);
  }
}

// The module's own input pins that hold a value: what a stored project or the properties give.
void add_pin_roads(CUG* module, std::vector<Road>& roads) {
  for (int32_t i = 0; i < module->GetPlugCount(); ++i) {
    IPlug* plug = module->GetPlug(i);
    if (!plug || plug->getDirection() != DR_IN || plug->getConnectionCount() > 0) continue;
    const int32_t d = plug->getDatatype();
    if (d == DT_VOLTS || d == DT_MIDI || d == DT_BLOB) continue;
    const CString original = plug->getDefault();
    const std::string name = "pin \"" + narrow(plug->getName()) + "\"";
    roads.push_back({name,
                     [module, i, d](const Hostile& h) {
                       PanelScope scope;
                       if (IPlug* p = module->GetPlug(i))
                         p->setDefault(d == DT_STRING ? h.text : h.valueText);
                     },
                     [module, i, original] {
                       PanelScope scope;
                       if (IPlug* p = module->GetPlug(i)) p->setDefault(original);
                     }});
  }
}

// A control module's value as the panel's parameter (the host's and the patch memory's road).
void add_parameter_road(CUG* module, std::vector<Road>& roads) {
  auto* parameter = dynamic_cast<generic_parameter*>(module);
  if (!parameter) return;
  const CString original = parameter->getValueText();
  roads.push_back({"the module's value",
                   [parameter](const Hostile& h) {
                     PanelScope scope;
                     parameter->setValueText(h.valueText);
                     parameter->setNormalised(static_cast<float>(h.number));
                   },
                   [parameter, original] {
                     PanelScope scope;
                     parameter->setValueText(original);
                   }});
}

// ---- Input ----

// Whatever the input left open goes: dialogs are cancelled, menus closed, the focus taken back
// by the panel's window, and the clock moved on.
void settle(PanelTestBench& bench) {
  ui::Dialog::cancelAll(bench.display());
  bench.display().closeMenus();
  bench.window().setFocus();
  bench.advance(40);
}

// Centres of the panel objects that lie in the window, in window coordinates.
std::vector<ui::Point> targets(PanelTestBench& bench, CVisualOb* view) {
  std::vector<ui::Point> points;
  const ui::Rect window = bench.window().clientRect();
  for (CVisualOb* o : panel_objects(view)) {
    const ui::Rect r = o->GetLocalRect();
    if (r.width() <= 0 || r.height() <= 0) continue;
    ui::Point c{r.left + r.width() / 2, r.top + r.height() / 2};
    o->MapPointTo(&bench.root(), c);
    if (!window.contains(c)) continue;
    if (std::find(points.begin(), points.end(), c) == points.end()) points.push_back(c);
  }
  return points;
}

// A user at every panel object: press and release, a double click, a drag up and down, the
// wheel both ways, the keys panel controls answer, typing, a hover long enough for the tool
// tip, and a right click whose menu is closed again.
void use(PanelTestBench& bench, CVisualOb* view) {
  const std::vector<ui::Point> points = targets(bench, view);
  for (const ui::Point p : points) {
    bench.move(p.x, p.y);
    bench.advance(1500);  // the tool tip (the hint) shows
    bench.click(p.x, p.y);
    bench.screen().doubleClick(bench.window(), p);
    bench.press(p.x, p.y);
    bench.move(p.x, p.y - 30);
    bench.move(p.x + 15, p.y + 40);
    bench.release(p.x + 15, p.y + 40);
    bench.wheel(p.x, p.y, 120);
    bench.wheel(p.x, p.y, -360);
    bench.click(p.x, p.y);
    for (int32_t vk : {ui::VK_UP, ui::VK_DOWN, ui::VK_LEFT, ui::VK_RIGHT, ui::VK_PRIOR, ui::VK_NEXT,
                       ui::VK_HOME, ui::VK_END, ui::VK_DELETE}) {
      bench.key(vk);
    }
    bench.key(ui::VK_BACK, u'\b');
    bench.type(u"x-1e39\u00e9");
    bench.key(ui::VK_SPACE, u' ');
    bench.key(ui::VK_RETURN, u'\r');
    bench.key(ui::VK_ESCAPE, u'\x1b');
    bench.key(ui::VK_TAB, u'\t');
    settle(bench);
    bench.rightClick(p.x, p.y);
    settle(bench);
  }
}

// ---- Feeding ----

using Reporter = std::function<void(const std::string& check, const std::string& detail)>;

// Every kind of hostile value through every road at once: drawn, then put back and drawn again
// (it must look as before), then again with the panel under `scope` used as a user would, and
// put back. The roads are found again after each kind.
void feed(PanelTestBench& bench, CVisualOb* scope, const std::function<std::vector<Road>()>& find,
          const Reporter& report) {
  settle(bench);
  const ui::PixelBuffer before = bench.render();
  for (const Hostile& h : hostile_kinds()) {
    std::vector<Road> roads = find();
    for (Road& r : roads) r.set(h);
    bench.render();
    for (auto it = roads.rbegin(); it != roads.rend(); ++it) it->restore();
    settle(bench);
    if (const int64_t n = differing_pixels(bench.render(), before); n > 0) {
      report("recovery", std::to_string(n) + " pixels differ once the values " + h.name +
                             " are replaced by the ones before (" + std::to_string(roads.size()) +
                             " roads)");
    }
    for (Road& r : roads) r.set(h);
    use(bench, scope);
    bench.render();
    for (auto it = roads.rbegin(); it != roads.rend(); ++it) it->restore();
    settle(bench);
  }
  use(bench, scope);
  bench.render();
}

// The roads into the panel objects under `scope` (the scope itself included).
std::vector<Road> object_roads(CVisualOb* scope) {
  std::vector<Road> roads;
  const std::vector<CVisualOb*> objects = panel_objects(scope);
  for (size_t i = 0; i < objects.size(); ++i) {
    CVisualOb& o = *objects[i];
    const ObjectRef ref{scope, i, &typeid(o)};
    add_gui_pin_roads(ref, roads);
    add_feature_roads(ref, roads);
  }
  return roads;
}

// A variable of the control's own value and metadata type, attached to it; null when the
// control takes none of these.
template <class T, class Meta>
std::unique_ptr<generic_feature> bind_as(generic_control* control) {
  auto v = std::make_unique<variable<T, Meta>>();
  if (!control->attach(v.get())) return nullptr;
  return v;
}

std::unique_ptr<generic_feature> bind_own_variable(generic_control* control) {
  std::unique_ptr<generic_feature> v;
  const auto tryType = [&](auto make) {
    if (!v) v = make(control);
  };
  tryType(bind_as<bool, MetaData_none>);
  tryType(bind_as<int, MetaData_none>);
  tryType(bind_as<int, MetaData_ranged<int>>);
  tryType(bind_as<int16_t, MetaData_none>);
  tryType(bind_as<int16_t, MetaData_enum>);
  tryType(bind_as<float, MetaData_none>);
  tryType(bind_as<float, MetaData_ranged<float>>);
  tryType(bind_as<double, MetaData_none>);
  tryType(bind_as<CString, MetaData_none>);
  tryType(bind_as<CString, MetaData_filename>);
  return v;
}

// ---- One type ----

class TypeSweep {
 public:
  TypeSweep(CString id, const PanelSweepSettings& settings, std::vector<PanelSweepFinding>& out)
      : id_(std::move(id)), name_(narrow(id_)), settings_(settings), out_(out) {}

  void run() {
    const ui::PixelBuffer empty = emptyPanel();
    // The panel as it stands, then each kind of hostile value through every road.
    {
      Shown shown;  // outlives the panel showing it
      PanelTestBench bench(kScreen);
      if (!show(bench, shown, nullptr)) return;
      if (differing_pixels(bench.render(), empty) == 0)
        report("drawn", "the module's panel draws nothing");
      feed(
          bench, shown.view, [&] { return roadsOf(shown); },
          [this](const std::string& check, const std::string& detail) { report(check, detail); });
    }
    // Projects that store the hostile values.
    for (const Hostile& h : hostile_kinds()) {
      Shown shown;  // outlives the panel showing it
      PanelTestBench bench(kScreen);
      if (!show(bench, shown, &h)) return;
      bench.render();
      use(bench, shown.view);
      bench.render();
    }
  }

 private:
  struct Shown {
    TestDocument doc;
    LoadedProject project;
    CMyView* view = nullptr;
    CUG* module = nullptr;
  };

  void report(const std::string& check, const std::string& detail) {
    for (const PanelSweepFinding& f : out_)
      if (f.type == name_ && f.check == check) return;
    out_.push_back({name_, check, detail});
  }

  CUG* place(ContainerBuilder& c) {
    auto placer = settings_.placers.find(name_);
    CUG* m = placer != settings_.placers.end() ? placer->second(c) : c.module(id_, u"Swept");
    if (m) m->SetPlacement(kPanelView, kPlacement);
    return m;
  }

  // Writes and loads the project (its module's value pins storing `stored` when given) and
  // shows it on the bench; false (and a finding) when that throws.
  bool show(PanelTestBench& bench, Shown& shown, const Hostile* stored) {
    try {
      std::vector<uint8_t> bytes;
      {
        ProjectBuilder b;
        ContainerBuilder& c = b.container(u"Synth");
        CUG* m = place(c);
        if (!m) {
          report("build", "the type cannot be placed in a container");
          return false;
        }
        if (stored) {
          for (int32_t i = 0; i < m->GetPlugCount(); ++i) {
            IPlug* p = m->GetPlug(i);
            const int32_t d = p->getDatatype();
            if (p->getDirection() != DR_IN || d == DT_VOLTS || d == DT_MIDI || d == DT_BLOB)
              continue;
            c.set(m, p->getName(), d == DT_STRING ? stored->text : stored->valueText);
          }
        }
        bytes = b.bytes();
      }
      shown.project = load_project(bytes, shown.doc);
      for (CDocOb* d : shown.project.tree->hostContainer()->Children()) {
        auto* m = dynamic_cast<CUG*>(d);
        if (m && m->GetTitle() == u"Swept") shown.module = m;
      }
      if (!shown.module) {
        report("build", std::string("the loaded project has no module of the type") +
                            (stored ? std::string(" (stored values ") + stored->name + ")" : ""));
        return false;
      }
      shown.view = bench.showProject(shown.project);
    } catch (const std::exception& e) {
      report("build", std::string(stored ? std::string("stored values ") + stored->name + ": "
                                         : std::string()) +
                          "throws: " + e.what());
      return false;
    } catch (...) {
      report("build", "throws something that is not an exception");
      return false;
    }
    if (!shown.view) {
      report("build", "the project shows no panel view");
      return false;
    }
    return true;
  }

  std::vector<Road> roadsOf(Shown& shown) {
    std::vector<Road> roads;
    add_pin_roads(shown.module, roads);
    add_parameter_road(shown.module, roads);
    for (Road& r : object_roads(shown.view)) roads.push_back(std::move(r));
    return roads;
  }

  ui::PixelBuffer emptyPanel() {
    TestDocument doc;
    std::vector<uint8_t> bytes;
    {
      ProjectBuilder b;
      b.container(u"Synth");
      bytes = b.bytes();
    }
    LoadedProject project = load_project(bytes, doc);
    PanelTestBench bench(kScreen);
    bench.showProject(project);
    return bench.render();
  }

  CString id_;
  std::string name_;
  const PanelSweepSettings& settings_;
  std::vector<PanelSweepFinding>& out_;
};

}  // namespace

std::vector<PanelSweepFinding> sweep_panel_object(PanelTestBench& bench, CVisualOb* object,
                                                  const std::string& name) {
  use_default_skin();
  std::vector<std::unique_ptr<generic_feature>> own;
  if (auto* owner = dynamic_cast<has_features*>(object)) {
    FeatureInfo info;
    for (int32_t i = 0; owner->getFeatureInfo(i, info); ++i, info = FeatureInfo{}) {
      if (!info.control || info.control->isAttached()) continue;
      if (auto v = bind_own_variable(info.control)) own.push_back(std::move(v));
    }
  }
  std::vector<PanelSweepFinding> findings;
  feed(
      bench, object, [object] { return object_roads(object); },
      [&](const std::string& check, const std::string& detail) {
        for (const PanelSweepFinding& f : findings)
          if (f.check == check) return;
        findings.push_back({name, check, detail});
      });
  {
    PanelScope scope;
    own.clear();  // the controls fall back to their dummies
  }
  return findings;
}

std::vector<CString> registered_panel_types() {
  std::vector<CString> ids;
  for (const auto& [id, type] : ModuleRegistry::instance().types()) {
    if (type->GetFlags() & kModuleFlagPanelView) ids.push_back(type->GetUniqueId());
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::vector<PanelSweepFinding> sweep_panel_types(const std::vector<CString>& ids,
                                                 const PanelSweepSettings& settings) {
  use_default_skin();
  std::vector<PanelSweepFinding> found;
  std::vector<std::string> swept;
  for (const CString& id : ids) {
    const std::string name = narrow(id);
    swept.push_back(name);
    const bool skipped = std::any_of(settings.exceptions.begin(), settings.exceptions.end(),
                                     [&](const PanelSweepException& e) {
                                       return name == e.type && std::string(e.check) == "run";
                                     });
    if (!skipped) TypeSweep(id, settings, found).run();
  }
  // Findings an exception excuses go; an exception for a swept type that excused nothing is
  // stale.
  std::vector<PanelSweepFinding> findings;
  std::vector<bool> used(settings.exceptions.size(), false);
  for (const PanelSweepFinding& f : found) {
    bool excused = false;
    for (size_t i = 0; i < settings.exceptions.size(); ++i) {
      const PanelSweepException& e = settings.exceptions[i];
      if (f.type == e.type && f.check == e.check) excused = used[i] = true;
    }
    if (!excused) findings.push_back(f);
  }
  for (size_t i = 0; i < settings.exceptions.size(); ++i) {
    const PanelSweepException& e = settings.exceptions[i];
    const bool sweptType = std::find(swept.begin(), swept.end(), e.type) != swept.end();
    if (sweptType && !used[i] && std::string(e.check) != "run")
      findings.push_back({e.type, "exception", std::string("\"") + e.check + "\" excuses nothing"});
  }
  return findings;
}

std::string describe(const std::vector<PanelSweepFinding>& findings) {
  std::ostringstream s;
  for (const PanelSweepFinding& f : findings)
    s << f.type << " [" << f.check << "] " << f.detail << "\n";
  return s.str();
}

}  // namespace tw_test
