// Loads arbitrary bytes as a whole project (header, embedded files, the skin list, the document
// tree, module descriptions) the way the plug-in does, then walks the tree and the skins, and
// builds, lays out and paints the panel of every project that loads, as the editor does. Only
// the load's errors may come out; nothing may crash, leak or hang, and a failed load leaves no
// handle registered and no document copy in the registry.
//
// Seed inputs: TW_PROJECT_FUZZ_SEEDS=<folder> fuzz_project writes them there and exits.

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/conversion.h"
#include "core/doc_iterators.h"
#include "core/document_loader.h"
#include "core/module_registry.h"
#include "gui/panel_host.h"
#include "gui/panel_lock.h"
#include "gui/skin.h"
#include "gui_modules/cswitch.h"
#include "gui_modules/ctl_keyboard.h"
#include "gui_modules/ctl_push_button.h"
#include "gui_modules/ctl_self_drawing2.h"
#include "gui_modules/drum_seq.h"
#include "gui_modules/step_seq.h"
#include "gui_modules/step_seq2.h"
#include "hosting/ctl_vst_plugin.h"
#include "platform/ui/headless.h"
#include "tests/support/project_builder.h"

namespace {

void walk(CContainer* root) {
  it_doc_ob_recursive it(root);
  int steps = 0;
  for (it.first(); !it.isDone() && steps < 100000; it.next(), ++steps) {
    if (auto* m = dynamic_cast<CUG*>(it.currentItem())) {
      for (IPlug* p : m->Plugs()) {
        p->getName();
        p->getEnumList();
        p->isSpare();
      }
      m->GetPath();
    }
  }
}

// The panel of the container the project shows, in a headless window, opened and painted.
void build_panel(CContainer* shown) {
  static ui::HeadlessDisplay screen({0, 0, 640, 480});
  PanelHost host(screen.display(), nullptr, {0, 0, 400, 300});
  {
    PanelScope scope;
    shown->BuildContentsView(&host);
    for (CVisualOb* c : host.Children()) {
      c->RecalcExtent(400, 300);
      c->SetRect({0, 0, 400, 300});
      c->Open();
    }
  }
  screen.display().paint();
}

void run(const uint8_t* data, size_t size) {
  tw_test::TestDocument doc;
  try {
    tw_test::LoadedProject project =
        tw_test::load_project(std::vector<uint8_t>(data, data + size), doc);
    walk(project.root());
    CContainer* shown = project.tree ? project.tree->hostContainer() : nullptr;
    if (shown || project.root()) build_panel(shown ? shown : project.root());
    if (project.skins) {
      for (const auto& skin : project.skins->Skins()) {
        for (const auto& category : skin->Categories()) skin->GetFontInfo(category->name);
        for (const AnimBitmapRef& image : skin->Images())
          skin->FindImageFile(image->GetName(), image->GetKind());
      }
    }
  } catch (const CArchiveException&) {
  } catch (const std::runtime_error&) {  // a newer version
  }
  if (doc.registry.size() != 0) std::abort();
  if (!ModuleRegistry::instance().take_document_infos().empty()) std::abort();
}

void write_seeds(const std::string& folder) {
  std::vector<std::vector<uint8_t>> seeds;
  for (int32_t version : {115800, 110999, 95320, 94810, 47}) {
    tw_test::ProjectBuilder b(version);
    b.embed(u"tune.mid", {'M', 'T', 'h', 'd'});
    b.describe(u"Fuzz Described",
               {{u"In", DR_IN, DT_VOLTS, {}, {}, 0}, {u"Out", DR_OUT, DT_VOLTS, {}, {}, 0}});
    auto& s = b.container(u"Synth");
    CUG* a = s.module(u"Float Adder2", u"A");
    CUG* d = s.module(u"Fuzz Described", u"D");
    s.container(u"Voice");
    s.connect(a, u"Out", d, u"In");
    s.output(d, u"Out");
    s.input(a, u"In");
    if (version > 110000) {
      // A version-3 external module: its description travels as "Module_Info3" (its library is
      // not there, so its panel shows nothing and it makes no audio object).
      b.describeXml(u"fuzz_missing",
                    uR"(<Plugin id="Fuzz V3" graphicsApi="composited">
          <Parameters><Parameter id="0" name="Level"/></Parameters>
          <Audio><Pin id="0" name="In" rate="audio" datatype="float"/>
                 <Pin id="1" name="Out" direction="out" rate="audio" datatype="float"/>
                 <Pin id="2" name="Level" parameterId="0"/></Audio>
          <GUI><Pin id="0" name="Shown" datatype="string"/></GUI></Plugin>)");
      CUG* v3 = s.module(u"Fuzz V3", u"V3");
      v3->SetPlacement(kPanelView, {30, 30, 90, 60});
      s.connect(a, u"Out", v3, u"In");
    }
    s.programs(1, {{0, u"Init"}, {1, u"Lead"}});
    // Panels: a sub-container shown on its parent, its group flag set, and archived panel
    // rectangles among the children.
    auto& panel = s.container(u"Panel");
    panel.self().GetPlug(2)->setDefault(u"1");
    panel.self().SetPanelGroupFlag(true);
    panel.self().SetPlacement(kPanelView, {10, 10, 120, 60});
    panel.module(u"Float Adder2", u"Inner");
    panel.graphic({5, 5, 50, 30}, 3);
    s.graphic({0, 0, 20, 20});
    // A skin list: a category and a small image (raw pixels or PNG bytes by version).
    SkinInfo* skin = b.skins().AddSkin(std::make_unique<SkinInfo>(
        &b.skins(), u"default", "FONT_CATEGORY normal\nfont-size 13\nfont-weight b\n"));
    AnimBitmapRef image(new CAnimBitmap(u"knob", IMAGE_COLOUR));
    image->SetColourPixels(3, 6, std::vector<uint32_t>(18, 0x40102030u));
    image->frameSize = {3, 3};
    image->lastFrame = 1;
    skin->AddImage(image);
    seeds.push_back(b.bytes());
  }
  // A hosted plug-in's module (its library absent: read, not loaded) with its repeated signal
  // plugs wired, at versions with and without the unique id, bank chunk and panel rectangle.
  for (int32_t version : {115800, 110000, 54}) {
    tw_test::ProjectBuilder b(version);
    auto& s = b.container(u"Synth");
    auto* hosted = dynamic_cast<Ctl_VST_Plugin*>(s.module(u"VST Plugin", u"Hosted"));
    if (!hosted) continue;
    hosted->SetDllName(u"absent.so");
    hosted->SetPinCount(DR_IN, 2);
    hosted->SetPinCount(DR_OUT, 2);
    hosted->SetPlacement(kPanelView, {4, 4, 100, 60});
    CUG* a = s.module(u"Float Adder2", u"A");
    s.connect(a, u"Out", hosted, u"Signal in#2");
    s.output(hosted, u"Signal Out#2");
    seeds.push_back(b.bytes());
  }
  // The skinned image modules, a group box round them, and a control object of older documents
  // with its legacy list.
  for (int32_t version : {115800, 111000}) {
    tw_test::ProjectBuilder b(version);
    auto& s = b.container(u"Synth");
    CUG* knob = s.module(u"Image2", u"Knob");
    knob->SetPlacement(kPanelView, {10, 10, 40, 40});
    s.set(knob, u"Menu Items", u"a,b,c");
    s.set(knob, u"Animation Position", u"0.5");
    s.module(u"ImageJoystick", u"Stick")->SetPlacement(kPanelView, {50, 10, 90, 50});
    s.module(u"ImageTinted", u"Tint")->SetPlacement(kPanelView, {100, 10, 130, 40});
    s.module(u"Panel Group2", u"Box")->SetPlacement(kPanelView, {0, 0, 140, 60});
    s.controlObject(u"Image2", {5, 70, 25, 90}, {{1, 2, 3}, {4, 5, 6}});
    seeds.push_back(b.bytes());
  }
  // The built-in control modules with their panel rectangles: every "Slider" and "List Entry"
  // appearance, the meters, text entries (one feeding a file name) and the legacy classes.
  for (int32_t version : {115800, 111000}) {
    tw_test::ProjectBuilder b(version);
    auto& s = b.container(u"Synth");
    CUG* osc = s.module(u"Oscillator", u"Osc");
    for (int32_t a = -1; a <= 9; ++a) {
      CUG* slider = s.module(u"Slider", int_to_string(a));
      s.set(slider, u"Appearance", int_to_string(a));
      slider->SetPlacement(kPanelView, {10 + 30 * a, 10, 40 + 30 * a, 40});
    }
    for (int32_t a = 0; a <= 7; ++a) {
      CUG* entry = s.module(u"List Entry", int_to_string(a));
      s.set(entry, u"Appearance", int_to_string(a));
      entry->SetPlacement(kPanelView, {10 + 40 * a, 60, 50 + 40 * a, 90});
      if (a == 5) s.connect(entry, u"Choice", osc, u"Waveform");
    }
    s.module(u"LED Indicator", u"Led")->SetPlacement(kPanelView, {10, 100, 30, 120});
    s.module(u"Peak Meter", u"Peak")->SetPlacement(kPanelView, {40, 100, 60, 160});
    s.module(u"Volt Meter", u"Volts")->SetPlacement(kPanelView, {70, 100, 120, 120});
    CUG* file = s.module(u"Text Entry", u"File");
    s.connect(file, u"Text Out", s.module(u"Wave Player", u"Player"), u"File Name");
    s.module(u"Text Entry", u"Text")->SetPlacement(kPanelView, {130, 100, 200, 120});
    s.moduleOfClass(u"Button", &create_Ctl_PushButton, u"Push");
    s.moduleOfClass(u"Switch_obs", &create_CSwitch, u"Switch");
    seeds.push_back(b.bytes());
  }
  // The self-drawing modules: keyboards (the old one through its archive class), a console, a
  // spectrum, the SoundFont displays, with panel and structure placements; before 111000 the
  // control base stores no rectangle.
  for (int32_t version : {115800, 110000}) {
    tw_test::ProjectBuilder b(version);
    auto& s = b.container(u"Synth");
    Module_Info* keyboard = ModuleRegistry::instance().find(u"KeyBoard");
    for (CUG* old : {static_cast<CUG*>(new Ctl_Keyboard(keyboard)),
                     static_cast<CUG*>(new Ctl_SelfDrawing2(keyboard))}) {
      s.self().AddChild(old);
      old->Setup(false);
      old->SetPlacement(kPanelView, {0, 100, 120, 119});
    }
    const std::pair<const char16_t*, DocRect> modules[] = {
        {u"KeyBoard", {10, 10, 610, 50}},           {u"Monitor", {10, 60, 210, 160}},
        {u"MIDI Monitor", {220, 60, 420, 160}},     {u"Freq Analyser", {430, 60, 558, 110}},
        {u"Soundfont Player", {10, 170, 110, 226}}, {u"Soundfont Oscillator", {120, 170, 220, 226}},
    };
    for (const auto& [type, rect] : modules) {
      CUG* m = s.module(type);
      m->SetPlacement(kPanelView, rect);
      m->SetPlacement(kStructureView,
                      {rect.left / 2, rect.top / 2, rect.left / 2 + 80, rect.top / 2 + 30});
    }
    seeds.push_back(b.bytes());
  }
  // The converter modules whose pins follow what they are connected to: "Bools to List" with
  // one boolean pin per entry of the list it steers, "List To Bools" with connected spares, and
  // the other converters and stepping modules beside them.
  {
    tw_test::ProjectBuilder b;
    auto& s = b.container(u"Synth");
    CUG* list = s.module(u"Sdk2 IntText to Enum", u"List");
    CUG* bools = s.module(u"Bools to List", u"Bools");
    s.connect(list, u"Value (List)", bools, u"Value");
    if (auto* v = dynamic_cast<variable_base<short, MetaData_enum>*>(
            list->GetPlugByName(u"Value (List)")->getGuiVariable()))
      v->getMetaData().setEnumList(u"Lo=0,Mid=5,Hi=9");
    CUG* split = s.module(u"List To Bools", u"Split");
    for (int32_t i = 0; i < 3; ++i)
      s.connect(s.module(u"Bool Splitter", int_to_string(i)), u"In", split, u"Spare");
    CUG* inc = s.module(u"Increment", u"Inc");
    s.connect(list, u"Value (List)", inc, u"Value");
    for (const char16_t* id : {u"UiAnimationScaleDb", u"Text To Float", u"UiFloatScaler",
                               u"Sdk2 Enum To IntText", u"Increment2", u"System Command2"})
      s.module(id);
    seeds.push_back(b.bytes());
  }
  // The pattern sequencers (and the old step sequencer) at every version gate of their forms,
  // and the wave-shape editors before and after they store a panel rectangle.
  for (int32_t version : {14, 18, 23, 25, 95000, 111000, 115800}) {
    tw_test::ProjectBuilder b(version);
    auto& s = b.container(u"Synth");
    auto* drums = dynamic_cast<CDrumSeq*>(s.module(u"Drum Sequencer", u"Drums"));
    drums->setStepMask(3, 5, 0xFFFFFFFFu);
    drums->SetPlacement(kPanelView, {10, 10, 200, 100});
    auto* steps = dynamic_cast<CStepSeq2*>(s.module(u"Step Sequencer", u"Steps"));
    SeqStep tied;
    tied.tie = true;
    steps->setStep(1, 0, tied);
    steps->setListMode(true);
    s.moduleOfClass(u"Step Sequencer", &create_CStepSeq, u"Old");
    s.output(steps, u"MIDI Out");
    s.module(u"WaveShaper", u"Points")->SetPlacement(kPanelView, {10, 110, 110, 210});
    s.module(u"WaveShaper2", u"Formula")->SetPlacement(kPanelView, {120, 110, 220, 210});
    seeds.push_back(b.bytes());
  }
  for (size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream f(folder + "/seed" + std::to_string(i), std::ios::binary);
    f.write(reinterpret_cast<const char*>(seeds[i].data()),
            static_cast<std::streamsize>(seeds[i].size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const char* folder = std::getenv("TW_PROJECT_FUZZ_SEEDS")) {
    write_seeds(folder);
    std::exit(0);
  }
  run(data, size);
  return 0;
}
