// The application object of an instance: idle clients, messages from the audio side, shared
// tables, embedded media files and data files, and the process-wide instance list.

#include <thread>

#include "core/notifier.h"
#include "core/plugin_folders.h"
#include "core/user_settings.h"
#include "engine/audio_to_gui_queue.h"
#include "engine/lookup_table.h"
#include "engine/message_stream.h"
#include "platform/files.h"
#include "platform/user_message.h"
#include "tests/vst/shell_fixture.h"
#include "vst/construction_lock.h"
#include "vst/file_services.h"
#include "vst/instance_list.h"

using namespace vsttest;
using tw_test::ContainerBuilder;
using tw_test::ProjectBuilder;

namespace {

void small_patch(ProjectBuilder& b) {
  ContainerBuilder& c = b.container(u"Fx");
  CUG* vca = c.module(u"VCA");
  c.input(vca, u"Signal");
  c.output(vca, u"Output");
}

// A client that answers true until it has been called `calls` times.
class CountingClient : public IdleClient {
 public:
  explicit CountingClient(int calls) : left(calls) {}
  bool onIdle() override {
    ++called;
    return --left > 0;
  }
  int left;
  int called = 0;
};

}  // namespace

TEST_F(ShellTest, IdleClientsStayWhileTheyAnswerTrue) {
  Effect e = make(small_patch);
  CTonweaverAppVST& app = shell(e).app();
  CountingClient never(0), twice(3), always(1000);
  app.AddIdleClient(&never);  // answers false at once: never listed
  app.AddIdleClient(&twice);
  app.AddIdleClient(&always);
  app.AddIdleClient(&always);  // called at once again, but listed once
  EXPECT_EQ(never.called, 1);
  EXPECT_EQ(always.called, 2);
  EXPECT_EQ(app.IdleClientCount(), 2u);
  app.OnIdle();
  app.OnIdle();  // `twice` answers false here and leaves; `always` still runs after it
  EXPECT_EQ(twice.called, 3);
  EXPECT_EQ(always.called, 4);
  EXPECT_EQ(app.IdleClientCount(), 1u);
  app.OnIdle();
  EXPECT_EQ(twice.called, 3);
  EXPECT_EQ(always.called, 5);
  app.RemoveIdleClient(&always);
  app.OnIdle();
  EXPECT_EQ(always.called, 5);
}

TEST_F(ShellTest, IdleClientFromAnotherThreadJoinsAtTheNextIdle) {
  Effect e = make(small_patch);
  CTonweaverAppVST& app = shell(e).app();
  CountingClient client(1000);
  std::thread([&] { app.AddIdleClient(&client); }).join();
  EXPECT_EQ(client.called, 0);
  EXPECT_EQ(app.IdleClientCount(), 0u);
  app.OnIdle();  // the "idle" message adds it (one call), then the clients run (another)
  EXPECT_EQ(app.IdleClientCount(), 1u);
  EXPECT_EQ(client.called, 2);
  app.RemoveIdleClient(&client);
  // The idle work may run on another of the host's threads: the message still lists it.
  CountingClient later(1000);
  std::thread([&] { app.AddIdleClient(&later); }).join();
  std::thread([&] { e.dispatch(vst::effEditIdle); }).join();
  EXPECT_EQ(app.IdleClientCount(), 1u);
  EXPECT_GE(later.called, 2);
  app.RemoveIdleClient(&later);
}

TEST_F(ShellTest, MessagesFromTheAudioSide) {
  Effect e = make(small_patch);
  CTonweaverAppVST& app = shell(e).app();
  user_message::Capture capture;
  interThreadQue& queue = app.audioToGui().queue();
  ASSERT_TRUE(AudioToGuiQueue::sendMessageBox(queue, u"A module says hello", 0x30));
  // A message for a handle nobody registered is dropped; the next one still arrives.
  const int32_t payload = 7;
  ASSERT_TRUE(queue_message(queue, 123456789, four_char_code("pat2"), &payload, 4));
  ASSERT_TRUE(AudioToGuiQueue::sendMessageBox(queue, u"Second", 0x10));
  // "refr" for the application with no engine does nothing.
  ASSERT_TRUE(AudioToGuiQueue::sendRefresh(queue, kDriverHandle));
  app.OnIdle();
  const auto messages = capture.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, u"A module says hello");
  EXPECT_EQ(messages[0].type, user_message::Type::warning);
  EXPECT_EQ(messages[1].text, u"Second");
  EXPECT_EQ(messages[1].type, user_message::Type::error);
}

TEST_F(ShellTest, LookupTablesAreSharedByName) {
  Effect e = make(small_patch);
  CTonweaverAppVST& app = shell(e).app();
  LookupTable* a = app.GetLookupTable(u"1 pole l", 44100, false);
  a->ready = 1;
  EXPECT_EQ(app.GetLookupTable(u"1 pole l", 44100, false), a);
  EXPECT_EQ(a->ready, 1);
  EXPECT_EQ(app.GetLookupTable(u"1 pole l", 48000, false), a);
  EXPECT_EQ(a->ready, 0);  // to be filled again for the new rate
  LookupTable* db = app.GetLookupTable(u"db Curve", -1, false);
  db->ready = 1;
  app.GetLookupTable(u"db Curve", -1, false);
  EXPECT_EQ(db->ready, 1);
  // A table of the other kind under a taken name: none (it would be read as the wrong type).
  EXPECT_EQ(app.GetLookupTable(u"db Curve", -1, true), nullptr);
  // Every instance keeps its own tables.
  Effect other = make(small_patch);
  EXPECT_NE(shell(other).app().GetLookupTable(u"1 pole l", 48000, false), a);
}

TEST_F(ShellTest, EveryInstanceKeepsItsOwnEmbeddedMedia) {
  const std::vector<uint8_t> wave = {'R', 'I', 'F', 'F', 1, 2, 3, 4};
  auto project = [&](ProjectBuilder& b) {
    small_patch(b);
    b.embed(u"Samples\\Loop.WAV", wave);
    b.embed(u"song.mid", {'M', 'T', 'h', 'd'});
  };
  Effect first = make(project);
  Effect second = make(project);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  for (Effect* e : {&first, &second}) {
    CTonweaverAppVST& app = shell(*e).app();
    EXPECT_EQ(app.EmbeddedMedia().size(), 2u);
    // Not on disk: the embedded copy, found by its file name whatever the case.
    std::unique_ptr<ByteFile> file = app.OpenDataFile(u"loop", u"wav");
    ASSERT_TRUE(file);
    std::vector<uint8_t> read(16);
    read.resize(file->Read(read.data(), read.size()));
    EXPECT_EQ(read, wave);
    EXPECT_FALSE(app.OpenDataFile(u"missing", u"wav"));
  }
  // A file of that name in the data folder comes first.
  const std::vector<uint8_t> onDisk = {9, 9, 9};
  files::create_folders(plugin_data_folder());
  files::write_file_atomic(plugin_data_folder() + "loop.wav", onDisk);
  std::unique_ptr<ByteFile> file = shell(second).app().OpenDataFile(u"loop", u"wav");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetLength(), 3u);
}

TEST(FileServices, ShortNamesResolveInTheDataFolder) {
  const std::string data = plugin_data_folder();
  struct Case {
    const char16_t* name;
    const char16_t* extension;
    std::string expected;
  };
  const Case cases[] = {
      {u"loop", u"wav", data + "loop.wav"},
      {u"loop", u"", data + "loop"},
      {u"", u"wav", data + ".wav"},
      {u"drums\\kick.wav", u"wav", data + "drums/kick.wav"},
      {u"drums.d\\kick", u"wav", data + "drums.d/kick.wav"},
      {u"C:\\samples\\kick.wav", u"wav", "/samples/kick.wav"},
      {u"/home/user/kick.wav", u"wav", "/home/user/kick.wav"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resolve_file_path(c.name, c.extension), c.expected) << text::to_utf8(c.name);
  EXPECT_EQ(resolve_file_path_in(u"loop", u"wav", "/lib/"), "/lib/loop.wav");
  EXPECT_EQ(resolve_file_path_in(u"/abs.wav", u"wav", "/lib/"), "");
}

TEST(FileServices, ModulesWriteInTheDataFolderOrTheUsersOutputFolder) {
  const std::string data = plugin_data_folder();
  std::string path;
  EXPECT_TRUE(resolve_output_path(u"take", u"wav", path));
  EXPECT_EQ(path, data + "take.wav");
  EXPECT_FALSE(resolve_output_path(u"/srv/takes/take.wav", u"wav", path));
  EXPECT_EQ(path, "/srv/takes/take.wav");
  const char* home = std::getenv("HOME");
  for (const char* folder : {"/srv/takes", "/srv/takes/", "~/takes", "relative/takes"}) {
    UserSettings settings;
    settings.output_folder = folder;
    ScopedUserSettingsForTest scoped(settings);
    const std::string expected = folder[0] == '~'   ? std::string(home ? home : "") + "/takes"
                                 : folder[0] == '/' ? "/srv/takes"
                                                    : "";
    EXPECT_EQ(lexically_normal_path(user_output_folder()),
              expected.empty() ? "." : lexically_normal_path(expected))
        << folder;
    const std::string inside = (expected.empty() ? "/srv/takes" : expected) + "/take.wav";
    EXPECT_EQ(resolve_output_path(text::from_utf8(inside), u"wav", path), !expected.empty())
        << folder;
    EXPECT_FALSE(resolve_output_path(u"/srv/other/take.wav", u"wav", path)) << folder;
    EXPECT_TRUE(resolve_output_path(u"take", u"wav", path)) << folder;
  }
}

TEST_F(ShellTest, InstancesJoinAndLeaveTheListInOrder) {
  const auto before = InstanceList::instance().members();
  Effect a = make(small_patch);
  Effect b = make(small_patch);
  Effect c = make(small_patch);
  auto listed = [&] {
    auto all = InstanceList::instance().members();
    return std::vector<InstanceList::Member*>(
        all.begin() + static_cast<std::ptrdiff_t>(before.size()), all.end());
  };
  EXPECT_EQ(listed(), (std::vector<InstanceList::Member*>{&shell(a), &shell(b), &shell(c)}));
  InstanceList::Member* second = &shell(b);
  InstanceList::Member* third = &shell(c);
  a.close();
  EXPECT_EQ(listed(), (std::vector<InstanceList::Member*>{second, third}));
  // A pass gives every listed instance its idle work, in list order.
  CountingClient first(100), last(100);
  shell(b).app().AddIdleClient(&first);
  shell(c).app().AddIdleClient(&last);
  const uint64_t passes = InstanceList::instance().passCount();
  InstanceList::instance().onTimer();
  EXPECT_EQ(InstanceList::instance().passCount(), passes + 1);
  EXPECT_EQ(first.called, 2);
  EXPECT_EQ(last.called, 2);
  // An instance whose GUI-side lock another thread holds is skipped, not waited for.
  std::atomic<bool> holding{false}, done{false};
  std::thread other([&] {
    shell(c).guiLock().lock();
    holding = true;
    while (!done) std::this_thread::yield();
    shell(c).guiLock().unlock();
  });
  while (!holding) std::this_thread::yield();
  InstanceList::instance().onTimer();
  done = true;
  other.join();
  EXPECT_EQ(first.called, 3);
  EXPECT_EQ(last.called, 2);
  shell(b).app().RemoveIdleClient(&first);
  shell(c).app().RemoveIdleClient(&last);
  b.close();
  c.close();
  EXPECT_TRUE(listed().empty());
}

TEST_F(ShellTest, ConstructionsFromTwoThreadsTakeTurns) {
  // A project that takes a while to load, so that the two constructions would overlap.
  tw_test::ProjectBuilder b;
  ContainerBuilder& c = b.container(u"Big");
  CUG* previous = c.module(u"VCA");
  c.input(previous, u"Signal");
  for (int i = 0; i < 150; ++i) {
    CUG* next = c.module(u"VCA");
    c.connect(previous, u"Output", next, u"Signal");
    previous = next;
  }
  c.output(previous, u"Output");
  useProject(b.bytes());
  vst::AEffect* made[2] = {nullptr, nullptr};
  std::atomic<int> ready{0};
  auto build = [&](int i) {
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
    made[i] = tw_vst_create(&TestHost::callback);
  };
  std::thread first(build, 0), second(build, 1);
  first.join();
  second.join();
  Effect a(made[0]), b2(made[1]);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b2);
  // Both took the lock (a fresh process starts at 0), and never together. Polling held() from
  // here instead proved nothing on a loaded machine, where both can finish between two polls.
  EXPECT_EQ(ConstructionLock::mostHolders(), 1);
  EXPECT_FALSE(ConstructionLock::held());
}
