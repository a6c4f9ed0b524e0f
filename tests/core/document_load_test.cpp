// Loading whole projects: the tree a project file builds (children order, plug order,
// connections, handles and their clashes), the version gates of the container and module
// readers, module descriptions carried by documents, and refusals of hostile input.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/container.h"
#include "core/document_loader.h"
#include "core/document_version.h"
#include "core/line.h"
#include "core/module_registry.h"
#include "core/plug_io4.h"
#include "tests/support/objmodel_writer.h"
#include "tests/support/project_builder.h"

namespace {

using tw_test::LoadedProject;
using tw_test::PinSpec;
using tw_test::ProjectBuilder;
using tw_test::TestDocument;

std::vector<std::string> child_titles(CContainer* c) {
  std::vector<std::string> titles;
  for (CDocOb* child : c->Children()) titles.push_back(text::to_utf8(child->GetTitle()));
  return titles;
}

std::vector<std::string> plug_names(CUG* m) {
  std::vector<std::string> names;
  for (IPlug* p : m->Plugs()) names.push_back(text::to_utf8(p->getName()));
  return names;
}

CUG* child_titled(CContainer* c, const char* title) {
  for (CDocOb* child : c->Children())
    if (child->GetTitle() == W(title)) return dynamic_cast<CUG*>(child);
  return nullptr;
}

// A synth: "Main" holds "Synth" (the host's container) and a disabled "Spare Synth" before it;
// "Synth" holds two adders, a float converter and a sub-container, wired to container pins.
struct SynthProject {
  ProjectBuilder b;
  CContainer* synth = nullptr;
  CUG *adder = nullptr, *adder2 = nullptr, *convert = nullptr;

  explicit SynthProject(int32_t version = kNewestDocumentVersion) : b(version) {
    auto& spare = b.container(u"Spare Synth");
    spare.self().SetDisabled(true);
    auto& s = b.container(u"Synth");
    synth = &s.self();
    adder = s.module(u"Float Adder2", u"Mix");
    adder2 = s.module(u"Float Adder2", u"Mix 2");
    convert = s.module(u"FloatToVolts", u"Convert");
    s.container(u"Voice");
    s.connect(adder, u"Out", adder2, u"In");
    s.connect(convert, u"Volts Out", adder, u"In");
    s.output(adder2, u"Out");
    s.input(convert, u"Float In");
    s.set(convert, u"Smoothing", u"1");
    s.programs(2, {{0, u"Init"}, {2, u"Lead"}});
  }
};

TEST(DocumentLoad, AProjectLoadsIntoTheTreeItWasBuiltAs) {
  SynthProject p;
  const std::vector<uint8_t> bytes = p.b.bytes();
  TestDocument doc;
  LoadedProject loaded = tw_test::load_project(bytes, doc);
  CContainer* root = loaded.root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(get_document_version(), kNewestDocumentVersion);
  EXPECT_EQ(root->GetTitle(), u"Main");
  EXPECT_EQ(child_titles(root), child_titles(&p.b.root()));
  EXPECT_EQ(child_titles(root), (std::vector<std::string>{"Synth", "Spare Synth"}));

  // The host sees the first enabled container.
  CContainer* synth = loaded.tree->hostContainer();
  ASSERT_NE(synth, nullptr);
  EXPECT_EQ(synth->GetTitle(), u"Synth");
  // Modules in reverse order of addition, then the connections in order of addition.
  EXPECT_EQ(child_titles(synth), child_titles(p.synth));
  EXPECT_EQ(child_titles(synth).front(), "Voice");
  EXPECT_EQ(child_titles(synth).back(), "Line");

  // Plug order and values survive: GUI pins first, audio pins by id, the spare IO pin last.
  for (const char* title : {"Mix", "Mix 2", "Convert", "Voice", "Synth"}) {
    CUG* built = title == std::string("Synth") ? p.synth : child_titled(p.synth, title);
    CUG* read = title == std::string("Synth") ? synth : child_titled(synth, title);
    ASSERT_NE(read, nullptr) << title;
    EXPECT_EQ(plug_names(read), plug_names(built)) << title;
    EXPECT_EQ(read->getHandle(), built->getHandle()) << title;
    EXPECT_EQ(read->GetModuleInfo(),
              ModuleRegistry::instance().find(built->GetModuleInfo()->GetUniqueId()))
        << title;
  }
  EXPECT_EQ(plug_names(synth).back(), "Spare");
  CUG* voice = child_titled(synth, "Voice");
  EXPECT_EQ(plug_names(voice).front(), "Controls on Parent");
  EXPECT_EQ(child_titled(synth, "Convert")->GetPlugByName(u"Smoothing")->getDefault(), u"1");

  // Connections are linked at both ends; the container pins reach inside through IO pairs.
  CUG* mix = child_titled(synth, "Mix");
  ASSERT_EQ(mix->GetPlugByName(u"Out")->getConnectionCount(), 1);
  EXPECT_EQ(mix->GetPlugByName(u"Out")->getFirstConnectedPlug()->getOwner()->asDocOb()->GetTitle(),
            u"Mix 2");
  EXPECT_EQ(synth->CountAudioPlugs(DR_OUT), 1);
  EXPECT_EQ(synth->CountAudioPlugs(DR_IN), 0);  // the float input is not an audio pin
  auto* out = dynamic_cast<CPlugIO4*>(synth->FindPlugByType(DR_OUT, DT_VOLTS, 0));
  ASSERT_NE(out, nullptr);
  ASSERT_NE(out->getPartner(), nullptr);
  EXPECT_EQ(out->getPartner()->getOwner()->asDocOb()->GetParent(), synth);

  // The container's own patch memory came with it (the top container makes its own).
  ASSERT_NE(synth->OwnPatchManager(), nullptr);
  EXPECT_EQ(synth->GetCurrentProgram(), 2);
  EXPECT_EQ(synth->GetProgramName(2), u"Lead");
  EXPECT_EQ(synth->GetCurrentProgramName(), u"Lead");
  EXPECT_NE(root->OwnPatchManager(), nullptr);
  EXPECT_EQ(child_titled(synth, "Voice")->GetPatchManager(), synth->OwnPatchManager());

  // Every object is registered under its handle.
  EXPECT_EQ(doc.registry.find(synth->getHandle()), static_cast<UniqueSnowflake*>(synth));
  EXPECT_EQ(doc.registry.find(mix->getHandle()), static_cast<UniqueSnowflake*>(mix));
}

// Built module types describe their pins by their audio objects; whatever of them is in this
// build loads with the pins it had, in plug-id order.
TEST(DocumentLoad, BuiltModuleTypesKeepTheirPins) {
  ProjectBuilder b;
  auto& s = b.container(u"Synth");
  std::vector<CUG*> built;
  for (const char16_t* id : {u"Oscillator", u"ADSR", u"VCA", u"MIDI In", u"SV Filter", u"IO Mod"}) {
    Module_Info* type = ModuleRegistry::instance().find(id);
    if (type->GetAudioSide() != Module_Info::AudioSide::available) continue;
    EXPECT_TRUE(type->GetFlags() & 0x1000u);
    CUG* m = s.module(id, id);
    EXPECT_EQ(m->GetPlugCount(), type->DspPinCount() + type->GuiPinCount());
    built.push_back(m);
  }
  ASSERT_GE(built.size(), 1u);  // "IO Mod" is always there
  // Wire every module's first audio output to the next module's first audio input.
  for (size_t i = 0; i + 1 < built.size(); ++i) {
    IPlug* out = built[i]->FindPlugByType(DR_OUT, DT_VOLTS, 0);
    IPlug* in = built[i + 1]->FindPlugByType(DR_IN, DT_VOLTS, 0);
    if (out && in && !in->isContainerIO()) s.self().Connect(out, in);
  }
  TestDocument doc;
  LoadedProject loaded = tw_test::load_project(b.bytes(), doc);
  CContainer* synth = loaded.tree->hostContainer();
  for (CUG* m : built) {
    CUG* read = child_titled(synth, text::to_utf8(m->GetTitle()).c_str());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(plug_names(read), plug_names(m)) << text::to_utf8(m->GetTitle());
    for (int32_t i = 0; i < m->GetPlugCount(); ++i) {
      EXPECT_EQ(read->GetPlug(i)->getConnectionCount(), m->GetPlug(i)->getConnectionCount());
      // Pins rest on the registry's descriptions again after the set-up.
      EXPECT_EQ(read->GetPlug(i)->baseDescription(), m->GetPlug(i)->baseDescription());
    }
  }
}

TEST(DocumentLoad, DisputedHandlesGoToWhoRegistersFirst) {
  ProjectBuilder b;
  auto& s = b.container(u"Synth");
  CUG* first = s.module(u"Float Adder2", u"First");
  CUG* second = s.module(u"Float Adder2", u"Second");
  CLine2* line = s.connect(first, u"Out", second, u"In");
  // The container and its later module claim its handle; the connection and the first module
  // claim one handle between them.
  second->setHandle(s.self().getHandle());
  line->setHandle(first->getHandle());
  const int32_t containerHandle = s.self().getHandle();
  const int32_t lineHandle = line->getHandle();

  TestDocument doc;
  LoadedProject loaded = tw_test::load_project(b.bytes(), doc);
  CContainer* synth = loaded.tree->hostContainer();
  CUG* readFirst = child_titled(synth, "First");
  CUG* readSecond = child_titled(synth, "Second");
  CDocOb* readLine = synth->Children().back();
  // The container registers before its children; the connections before the modules.
  EXPECT_EQ(synth->getHandle(), containerHandle);
  EXPECT_NE(readSecond->getHandle(), containerHandle);
  EXPECT_EQ(readLine->getHandle(), lineHandle);
  EXPECT_NE(readFirst->getHandle(), lineHandle);
  for (CDocOb* o : {static_cast<CDocOb*>(synth), static_cast<CDocOb*>(readFirst),
                    static_cast<CDocOb*>(readSecond), readLine})
    EXPECT_EQ(doc.registry.find(o->getHandle()), static_cast<UniqueSnowflake*>(o));
}

// The container and module readers at each version gate: the same tree loads on both sides.
TEST(DocumentLoad, EveryVersionGateLoadsTheSameStructure) {
  const int32_t versions[] = {115800, 111380, 111379, 111341, 111340, 111000, 110999, 110001,
                              110000, 95321,  95320,  95270,  95269,  94951,  94950,  94811,
                              94810,  83,     82,     60,     58,     48,     47,     37,
                              36,     28,     27,     10,     9};
  for (int32_t v : versions) {
    SCOPED_TRACE(v);
    SynthProject p(v);
    TestDocument doc;
    LoadedProject loaded;
    ASSERT_NO_THROW(loaded = tw_test::load_project(p.b.bytes(), doc));
    EXPECT_EQ(get_document_version(), kNewestDocumentVersion);
    CContainer* root = loaded.root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(child_titles(root), child_titles(&p.b.root()));
    CContainer* synth = dynamic_cast<CContainer*>(child_titled(root, "Synth"));
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(child_titles(synth), child_titles(p.synth));
    EXPECT_TRUE(dynamic_cast<CContainer*>(child_titled(root, "Spare Synth"))->GetDisabledFlag());
    CUG* mix = child_titled(synth, "Mix");
    EXPECT_EQ(mix->GetPlugCount(), child_titled(p.synth, "Mix")->GetPlugCount());
    // Module types travel with objects above 110000; before 94811 a container is a "Container"
    // by lookup; in between old documents name no type.
    Module_Info* containerType = ModuleRegistry::instance().find(u"Container");
    if (v > 110000) {
      EXPECT_EQ(mix->GetModuleInfo(), ModuleRegistry::instance().find(u"Float Adder2"));
      EXPECT_EQ(synth->GetModuleInfo(), containerType);
    } else if (v < 94811) {
      EXPECT_EQ(synth->GetModuleInfo(), containerType);
      EXPECT_EQ(mix->GetModuleInfo(), nullptr);
    } else {
      EXPECT_EQ(synth->GetModuleInfo(), nullptr);
    }
    // Connections keep both ends at every version that stores them.
    if (v >= 36) {
      EXPECT_EQ(mix->GetPlug(0)->getConnectionCount() + mix->GetPlug(1)->getConnectionCount(), 2);
    }
  }
}

// A catalogue type registered without pins because its audio class is not built yet; null once
// every type is built.
Module_Info* type_without_pins() {
  for (const auto& [id, type] : ModuleRegistry::instance().types()) {
    if (type->GetAudioSide() == Module_Info::AudioSide::notBuilt && type->DspPinCount() == 0 &&
        type->GuiPinCount() == 0) {
      return type.get();
    }
  }
  return nullptr;
}

TEST(DocumentLoad, ADescriptionTheDocumentCarriesOutlivesNoPinAndLeaksNothing) {
  // A type registered without pins (its audio class is not built): the document's own
  // description supplies them; the copy is kept with the tree and goes with it.
  Module_Info* registered = type_without_pins();
  if (!registered) GTEST_SKIP() << "every catalogue type has its pins";
  const CString id = registered->GetUniqueId();
  auto build = [&id] {
    ProjectBuilder b;
    b.describe(id, {{u"Signal In", DR_IN, DT_VOLTS, {}, {}, 0},
                    {u"Signal Out", DR_OUT, DT_VOLTS, {}, {}, 0}});
    b.describe(u"Test Only Module",
               {{u"In", DR_IN, DT_VOLTS, {}, {}, 0}, {u"Out", DR_OUT, DT_VOLTS, {}, {}, 0}});
    auto& s = b.container(u"Synth");
    CUG* t = s.module(id, u"T");
    CUG* u = s.module(u"Test Only Module", u"U");
    s.connect(t, u"Signal Out", u, u"In");
    return b.bytes();
  };
  const std::vector<uint8_t> bytes = build();
  for (int round = 0; round < 2; ++round) {
    TestDocument doc;
    LoadedProject loaded = tw_test::load_project(bytes, doc);
    CContainer* synth = loaded.tree->hostContainer();
    CUG* t = child_titled(synth, "T");
    CUG* u = child_titled(synth, "U");
    EXPECT_EQ(t->GetModuleInfo(), registered);
    EXPECT_EQ(plug_names(t), (std::vector<std::string>{"Signal In", "Signal Out"}));
    EXPECT_EQ(t->GetPlugByName(u"Signal Out")->getConnectionCount(), 1);
    // A new id becomes the registry's own entry and stays after the document.
    Module_Info* added = ModuleRegistry::instance().find(u"Test Only Module");
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->IsRegistered());
    EXPECT_EQ(u->GetModuleInfo(), added);
    EXPECT_GE(loaded.tree->keptCount(), 1u);
  }
  EXPECT_EQ(registered->DspPinCount(), 0);
  EXPECT_TRUE(ModuleRegistry::instance().take_document_infos().empty());
}

TEST(DocumentLoad, HostileDocumentsAreRefusedWithoutLeftovers) {
  SynthProject p;
  const std::vector<uint8_t> good = p.b.bytes();
  // Cut anywhere: an archive error, and nothing stays registered in the document.
  for (size_t cut : {good.size() / 5, good.size() / 2, good.size() - 3}) {
    std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut));
    TestDocument doc;
    EXPECT_NE(objfix::archive_error([&] { tw_test::load_project(bytes, doc); }), -1) << cut;
    EXPECT_EQ(doc.registry.size(), 0u) << cut;
    EXPECT_TRUE(ModuleRegistry::instance().take_document_infos().empty());
  }

  // A module description that claims more pins or parameters than there are bytes.
  for (int field = 0; field < 3; ++field) {
    const auto bytes = objfix::build([&](CArchive& ar) {
      ar.WriteNewObjectTag("Module_Info", 1);
      ar << CStringView(u"Hostile") << int32_t{0} << int32_t{0} << int32_t{0};
      for (int i = 0; i < 3; ++i) ar << (i == field ? int32_t{0x7FFFFFFF} : int32_t{0});
    });
    objfix::LoadSession s(bytes, kNewestDocumentVersion);
    EXPECT_EQ(objfix::archive_error([&] { s.read<Module_Info>(); }), CArchiveException::endOfFile)
        << field;
  }
}

}  // namespace
