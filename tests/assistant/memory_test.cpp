// The assistant's memory: the memory file's exact form and its strict reading, the secret filter,
// the product keys, and how one exchange updates facts, notes, history and summary.
#include "assistant/memory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/atomic_file.h"
#include "platform/fake/fake_known_folders.h"
#include "support/temp_dir.h"

namespace qn::assistant {
namespace {

namespace fs = std::filesystem;

// Takes the assistant's memory through its stages: a record to bytes and back, files on disk, the
// ordering of writes, and the update after an exchange. The file tests compare exact text and
// modes, because the reader is strict and a record it refuses is lost as a whole. MemoryFile
// splits a save in two: take captures a record and its place in the order, and write lands it or
// skips it. The RememberTurn tests change the state through remember_turn and write only when that
// returns true.
PersistedChat sample() {
  PersistedChat r;
  r.summary = "User: halo -> AI: hai";
  // The quotes here and the line break in the answer below make the exact-bytes test cover JSON
  // escapes.
  r.user_facts = {"nama saya Budi", "gue suka kopi \"tubruk\""};
  r.project_notes = {{"quartzNook", {"cubby bisa kirim folder?"}}};
  r.history = {{"user", "apa itu cubby?"}, {"assistant", "Rak file\ndi notch."}};
  r.last_prompt = "apa itu cubby?";
  r.last_answer = "Rak file\ndi notch.";
  return r;
}

TEST(MemoryFile, ExactBytesOfARecord) {
  const std::string expected =
      "{\n"
      "  \"summary\": \"User: halo -> AI: hai\",\n"
      "  \"user_facts\": [\n"
      "    \"nama saya Budi\",\n"
      "    \"gue suka kopi \\\"tubruk\\\"\"\n"
      "  ],\n"
      "  \"project_notes\": {\n"
      "    \"quartzNook\": [\n"
      "      \"cubby bisa kirim folder?\"\n"
      "    ]\n"
      "  },\n"
      "  \"history\": [\n"
      "    [\n"
      "      \"user\",\n"
      "      \"apa itu cubby?\"\n"
      "    ],\n"
      "    [\n"
      "      \"assistant\",\n"
      "      \"Rak file\\ndi notch.\"\n"
      "    ]\n"
      "  ],\n"
      "  \"last_prompt\": \"apa itu cubby?\",\n"
      "  \"last_answer\": \"Rak file\\ndi notch.\"\n"
      "}";
  // The order of the members, the two-blank indent and the missing final newline are all part of
  // the form. A turn is written as an array of two strings, role first.
  EXPECT_EQ(serialize_chat_memory(sample()), expected);
  // Read back from the literal, not from the serializer's output, so the two cannot drift away
  // from the form together.
  auto back = parse_chat_memory(expected);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, sample());
}

TEST(MemoryFile, ExactBytesOfTheEmptyRecord) {
  // Empty members are written out too, each on one line.
  EXPECT_EQ(serialize_chat_memory({}),
            "{\n  \"summary\": \"\",\n  \"user_facts\": [],\n  \"project_notes\": {},\n  \"history\": [],\n"
            "  \"last_prompt\": \"\",\n  \"last_answer\": \"\"\n}");
}

TEST(MemoryFile, UnknownMembersAreSkippedAndMissingOnesEmpty) {
  // Blanks around the object are fine, and an unknown member is skipped with everything nested in
  // it.
  auto r = parse_chat_memory(
      R"( {"extra": {"deep": [1, null]}, "summary": "s", "history": [["user", "q"]], "last_answer": "a"} )");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->summary, "s");
  EXPECT_TRUE(r->project_notes.empty());
  EXPECT_TRUE(r->user_facts.empty());
  ASSERT_EQ(r->history.size(), 1u);
  EXPECT_EQ(r->history[0], (ChatTurn{"user", "q"}));
  EXPECT_EQ(r->last_answer, "a");
  EXPECT_EQ(r->last_prompt, "");
}

TEST(MemoryFile, AnyFaultMakesTheWholeFileUnusable) {
  // One fault costs the whole record, not just the member it sits in: ["a", null] loses "a" as
  // well. The leniency towards unknown and missing members does not extend to a known member of
  // the wrong shape.
  const std::string bad[] = {
      R"({"history": [{"role": "user", "content": "q"}]})",  // a turn as an object
      R"({"history": [["user", "q", "x"]]})",                // three strings
      R"({"history": [["user"]]})",                          // one
      R"({"history": [["user", 5]]})",
      R"({"summary": "s",})",                 // a comma before the brace
      "\xEF\xBB\xBF{\"summary\": \"s\"}",     // byte-order mark
      R"({"summary": "a", "summary": "b"})",  // a member given twice
      R"({"project_notes": {"ORVEX": ["a"], "ORVEX": ["b"]}})",
      R"({"project_notes": {"ORVEX": "a"}})",
      R"({"summary": null})",
      R"({"user_facts": ["a", null]})",
      R"(["s", [], {}, [], "p", "a"])",  // not an object
      R"({"summary": "s"} {})",          // trailing text
      "",
  };
  for (const std::string& text : bad) EXPECT_FALSE(parse_chat_memory(text)) << text;
}

TEST(MemoryFile, SaveThenLoadOwnerOnly) {
  test::TempDir dir;
  // The folder "sub" does not exist yet, so the save has to make it.
  const fs::path path = dir.path() / "sub" / "parley_history.json";
  save_chat_memory(sample(), path);
  EXPECT_EQ(test::file_text(path), serialize_chat_memory(sample()));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type and leaves the permission bits: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(load_chat_memory(path), sample());
}

TEST(MemoryFile, MissingUnreadableOrBadFilesLoadAsEmptyMemory) {
  test::TempDir dir;
  // What a caller passes when chat_history_path found no folder.
  EXPECT_EQ(load_chat_memory(std::nullopt), PersistedChat{});
  EXPECT_EQ(load_chat_memory(dir.path() / "none.json"), PersistedChat{});
  const fs::path path = dir.path() / "parley_history.json";
  // The byte FF never occurs in UTF-8, so the text is refused although its JSON structure is
  // sound.
  ASSERT_TRUE(platform::write_file_atomically(path, "{\"summary\": \"\xFF\"}"));
  EXPECT_EQ(load_chat_memory(path), PersistedChat{});
  ASSERT_TRUE(platform::write_file_atomically(path, "{\"summary\": \"a\", \"summary\": \"b\"}"));
  EXPECT_EQ(load_chat_memory(path), PersistedChat{});
  // The bad file stays untouched until the next save.
  EXPECT_EQ(test::file_text(path), "{\"summary\": \"a\", \"summary\": \"b\"}");
  save_chat_memory({}, std::nullopt);  // no path: nothing, quietly
}

TEST(MemoryFile, ThePathIsBesideTheConfigurationAndItsFolderIsMade) {
  test::TempDir dir;
  platform::FakeKnownFolders folders;
  // No roaming folder is set yet, so there is no path to give.
  EXPECT_FALSE(chat_history_path(folders));
  folders.roaming = dir.path() / "roaming";
  auto path = chat_history_path(folders);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, dir.path() / "roaming" / "quartzNook" / "parley_history.json");
  // Asking for the path has a side effect: it makes the folder, so a later save finds it there.
  EXPECT_TRUE(fs::is_directory(dir.path() / "roaming" / "quartzNook"));
  EXPECT_FALSE(fs::exists(*path));  // only the folder at start-up
}

// The folder holds the chat key and the memory: made owner-only, missing parents too, whatever the
// umask lets through; a folder that is there already keeps the mode its owner chose.
TEST(MemoryFile, TheFolderIsMadeOwnerOnlyAndAnExistingOneKeepsItsMode) {
  // Gives 0 for a path that does not exist, which matches none of the modes expected below. The
  // mask 07777 keeps the set-id and sticky bits in the comparison.
  auto mode_of = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  // Fixed so the result does not depend on who runs the test. Under 022 a folder made with the
  // usual 0777 would end up as 0755, so 0700 shows that the mode was asked for. The umask belongs
  // to the whole process, hence the restore at the end.
  const mode_t umask_before = ::umask(022);
  test::TempDir dir;
  platform::FakeKnownFolders folders;
  // Neither "fresh" nor ".config" exists, so missing parents have to be made as well.
  folders.roaming = dir.path() / "fresh" / ".config";
  ASSERT_TRUE(chat_history_path(folders));
  EXPECT_EQ(mode_of(dir.path() / "fresh" / ".config"), 0700u);
  EXPECT_EQ(mode_of(dir.path() / "fresh" / ".config" / "quartzNook"), 0700u);

  folders.roaming = dir.path() / "kept";
  // Made beforehand and then set to 0750, a mode chat_history_path would not choose itself, so any
  // change to it would show.
  fs::create_directories(*folders.roaming / "quartzNook");
  ::chmod((*folders.roaming / "quartzNook").c_str(), 0750);
  ASSERT_TRUE(chat_history_path(folders));
  EXPECT_EQ(mode_of(*folders.roaming / "quartzNook"), 0750u);
  ::umask(umask_before);
}

TEST(MemoryFile, ARecordTakenEarlierNeverReplacesALaterOne) {
  test::TempDir dir;
  MemoryFile file(dir.path() / "parley_history.json");
  AssistantState older, newer;
  older.question = "lama";
  newer.question = "baru";
  // The order is fixed here, by take; the order in which the writes come later does not matter.
  const MemoryFile::Save first = file.take(older);
  const MemoryFile::Save second = file.take(newer);
  file.write(second);
  file.write(first);  // its writer was slower
  EXPECT_EQ(load_chat_memory(file.path()).last_prompt, "baru");
  MemoryFile nowhere(std::nullopt);
  nowhere.write(nowhere.take(newer));  // no roaming folder: nothing, quietly
}

// The newest record's write fails (a folder stands where the file goes); the older record's write,
// slower, comes after the folder is gone: it lands the newest record, not its own.
TEST(MemoryFile, AfterTheNewestRecordFailedToWriteNoOlderOneLandsOverIt) {
  test::TempDir dir;
  const fs::path path = dir.path() / "parley_history.json";
  MemoryFile file(path);
  AssistantState older, newer;
  older.question = "lama";
  newer.question = "baru";
  const MemoryFile::Save first = file.take(older);
  const MemoryFile::Save second = file.take(newer);
  // Making an entry below the file's own path turns that path into a folder that is not empty, and
  // a file cannot take its place.
  fs::create_directories(path / "menghalangi");
  file.write(second);
  // Makes sure that the write really failed; otherwise the rest would prove nothing.
  ASSERT_TRUE(fs::is_directory(path));  // the write failed
  fs::remove_all(path);
  // This save was taken with "lama", yet "baru" has to land: the MemoryFile still has the newest
  // record after its failed write and uses this chance to store it.
  file.write(first);
  EXPECT_EQ(load_chat_memory(path).last_prompt, "baru");
  file.write(first);  // once the newest is in, an older record is skipped again
  EXPECT_EQ(load_chat_memory(path).last_prompt, "baru");
  // A later record still writes.
  file.write(file.take(older));
  // The same state as the first save, but taken last. Age goes by the take, not by the content.
  EXPECT_EQ(load_chat_memory(path).last_prompt, "lama");
}

TEST(Memory, SecretMarkers) {
  // Markers count in upper and lower case, and also inside a word, as the otp in "spotpromo"
  // shows. "pin" is narrower: "pin 1234" is a secret, "pinjam" is not. A match weighs more than it
  // seems, since remember_turn then leaves the whole exchange out.
  const std::pair<std::string, bool> cases[] = {
      {"password gue 123", true}, {"PassPhrase", true},     {"pin 1234", true},   {"pinjam dong", false},
      {"kuncinya sk-abc", true},  {"Bearer xyz", true},     {"ghp_abcdef", true}, {"API_KEY=1", true},
      {"apikey", true},           {"PRIVATE KEY", true},    {"kode otp", true},   {"cvv kartu", true},
      {"photography", false},     {"aku suka foto", false}, {"spotpromo", true},  // "otp" inside a word
  };
  for (const auto& [text, secret] : cases) EXPECT_EQ(is_secret_like(text), secret) << text;
}

TEST(Memory, ProductKeys) {
  // Several names can occur in one prompt, so their precedence matters: "parley dan orvex" goes to
  // quartzNook and "orvex velmora" to its own key. ORVEX is left for prompts that name nothing
  // more specific.
  const std::pair<std::string, std::optional<std::string_view>> cases[] = {
      {"Cubby bisa apa?", "quartzNook"},
      {"parley dan orvex", "quartzNook"},
      {"orvex velmora rilis kapan", "orvex-velmora"},
      {"ORVEX-VELMORA", "orvex-velmora"},
      {"tamberly gimana", "orvextamberly"},
      {"apa itu orvex", "ORVEX"},
      {"halo", std::nullopt},
  };
  for (const auto& [prompt, key] : cases) EXPECT_EQ(project_key_of(prompt), key) << prompt;
}

// The state and the file last through all exchanges of one test, so limits and duplicates can be
// reached by repeating exchange.
class RememberTurn : public ::testing::Test {
 protected:
  fs::path path() const { return dir_.path() / "parley_history.json"; }
  // One exchange as the worker stores it: question and answer first, then the memory.
  void exchange(const std::string& prompt, const std::string& answer) {
    // Set even when the exchange is then refused as secret-like. They reach the file only through
    // the save below, which reads them as last prompt and last answer.
    state_.question = prompt;
    state_.answer = answer;
    // A false result means that nothing was remembered, so the file is left as it is.
    if (remember_turn(state_, prompt, answer)) file_.write(file_.take(state_));
  }
  // Declared before file_, whose initializer calls path(): members are built in the order of
  // declaration, and the folder has to exist by then.
  test::TempDir dir_;
  MemoryFile file_{path()};
  AssistantState state_;
};

TEST_F(RememberTurn, TheWholeTrimmedPromptBecomesAFactOnce) {
  exchange("  nama saya Budi  ", "Halo Budi.");
  ASSERT_EQ(state_.user_facts, (std::vector<std::string>{"nama saya Budi"}));
  // The comparison ignores case and the first spelling stays.
  exchange("NAMA SAYA BUDI", "Iya, Budi.");
  EXPECT_EQ(state_.user_facts, (std::vector<std::string>{"nama saya Budi"}));
  // Two exchanges of two turns each: a repeated fact does not keep its turn out of the history.
  EXPECT_EQ(state_.history.size(), 4u);
  EXPECT_EQ(state_.history[0], (ChatTurn{"user", "  nama saya Budi  "}));  // the turn is untrimmed
  // The file holds the state, last question and answer included.
  EXPECT_EQ(test::file_text(path()), serialize_chat_memory(persisted_chat_of(state_)));
  EXPECT_EQ(load_chat_memory(path()).last_prompt, "NAMA SAYA BUDI");
}

TEST_F(RememberTurn, AFactNeedsAPromptOfAtMost140Characters) {
  const std::string head = "gue suka ";
  // The head has 9 characters, so 131 more make exactly 140, the longest prompt that still becomes
  // a fact.
  std::string long_prompt = head + std::string(140 - head.size(), 'e');
  exchange(long_prompt, "ok");
  EXPECT_EQ(state_.user_facts.size(), 1u);
  // 141 characters, counted as characters: "é" is two bytes and one character.
  std::string too_long = head;
  // Runs from 9 to 140, which adds 132 characters to the 9 of the head: 141 in all, in 273 bytes.
  for (size_t i = head.size(); i < 141; ++i) too_long += "\u00E9";
  ASSERT_EQ(too_long.size(), head.size() + 2 * 132);
  exchange(too_long, "ok");
  EXPECT_EQ(state_.user_facts.size(), 1u);
  EXPECT_EQ(state_.history.size(), 4u);  // the turn is remembered all the same
}

TEST_F(RememberTurn, TheEleventhFactPushesOutTheOldestAndALongerListKeepsItsLength) {
  // Facts 0 to 10 are eleven; with room for ten, number 0 goes.
  for (int i = 0; i < 11; ++i) exchange("gue pake editor " + std::to_string(i), "ok");
  ASSERT_EQ(state_.user_facts.size(), 10u);
  EXPECT_EQ(state_.user_facts.front(), "gue pake editor 1");
  EXPECT_EQ(state_.user_facts.back(), "gue pake editor 10");

  AssistantState edited;
  // Twelve facts, more than exchanges alone would build up, as a file edited by hand could hold.
  for (int i = 0; i < 12; ++i) edited.user_facts.push_back("fakta " + std::to_string(i));
  EXPECT_TRUE(remember_turn(edited, "panggil gue Bos", "Siap, Bos."));
  // One in, one out: the list is not cut down to ten, so older facts from the file are not lost in
  // bulk.
  ASSERT_EQ(edited.user_facts.size(), 12u);
  EXPECT_EQ(edited.user_facts.front(), "fakta 1");
  EXPECT_EQ(edited.user_facts.back(), "panggil gue Bos");
}

TEST_F(RememberTurn, ProductNotesAreTheFirst120CharactersUnderTheirKey) {
  exchange("  cubby " + std::string(200, 'x') + "  ", "ok");
  ASSERT_EQ(state_.project_notes.count("quartzNook"), 1u);
  ASSERT_EQ(state_.project_notes["quartzNook"].size(), 1u);
  // The note is cut after trimming: "cubby " has 6 characters, and 114 x fill it up to 120.
  EXPECT_EQ(state_.project_notes["quartzNook"][0], "cubby " + std::string(114, 'x'));
  for (int i = 0; i < 7; ++i) exchange("parley nomor " + std::to_string(i), "ok");
  const auto& notes = state_.project_notes["quartzNook"];
  // The cubby note and seven more make eight; with room for six, the cubby note and number 0 are
  // gone.
  ASSERT_EQ(notes.size(), 6u);
  EXPECT_EQ(notes.front(), "parley nomor 1");
  EXPECT_EQ(notes.back(), "parley nomor 6");
  exchange("PARLEY NOMOR 6", "ok");  // equal ignoring case: no new note
  EXPECT_EQ(state_.project_notes["quartzNook"].back(), "parley nomor 6");
}

TEST_F(RememberTurn, ASecretLikeExchangeLeavesMemoryAndFileUntouched) {
  // An ordinary exchange first, so there is a fact, a history and a file that could be damaged.
  exchange("nama saya Budi", "Halo.");
  const std::string file = test::file_text(path());
  const AssistantState before = state_;
  // Begins like a fact worth keeping, but the password in it rules out the whole exchange.
  exchange("nama saya Budi, password gue rahasia", "Oke.");
  // Here the marker stands in the answer only: either side is enough.
  exchange("cubby", "kodenya sk-123");
  exchange("cubby stop", "pakai ini: ghp_token");
  EXPECT_EQ(state_.user_facts, before.user_facts);
  EXPECT_EQ(state_.history, before.history);
  EXPECT_EQ(state_.project_notes, before.project_notes);
  EXPECT_EQ(state_.summary, before.summary);
  // Compared as bytes: the file still names the first exchange as the last one, though the state's
  // question and answer have moved on.
  EXPECT_EQ(test::file_text(path()), file);
}

TEST_F(RememberTurn, OlderPairsFoldIntoTheSummary) {
  // Four exchanges are eight turns, the most the history keeps, so nothing is folded yet.
  for (int i = 1; i <= 4; ++i) exchange("tanya " + std::to_string(i), "jawab " + std::to_string(i));
  EXPECT_EQ(state_.history.size(), 8u);
  EXPECT_EQ(state_.summary, "");
  exchange("tanya 5", "jawab 5");
  // Ten turns for a moment, then the oldest question and its answer leave the history together and
  // become one summary entry.
  EXPECT_EQ(state_.history.size(), 8u);
  EXPECT_EQ(state_.summary, "User: tanya 1 -> AI: jawab 1");
  exchange("tanya 6", "jawab 6");
  // New entries go to the end, so the summary reads from old to new.
  EXPECT_EQ(state_.summary, "User: tanya 1 -> AI: jawab 1 | User: tanya 2 -> AI: jawab 2");
  EXPECT_EQ(state_.history.front(), (ChatTurn{"user", "tanya 3"}));
}

TEST_F(RememberTurn, SummaryEntriesTakeTheFirstCharactersOfEachTurn) {
  for (int i = 0; i < 4; ++i) exchange("q", "a");
  // Changed in place, so that only the fold sees these lengths; the next exchange pushes this pair
  // out.
  state_.history[0].content = std::string(70, 'u');
  state_.history[1].content = "\u00E9" + std::string(100, 'a');  // 101 characters, 102 bytes
  exchange("q", "a");
  // A question gives its first 64 characters, an answer its first 96. The é counts as one, so 95 a
  // follow it; a cut by bytes would leave only 94.
  EXPECT_EQ(state_.summary, "User: " + std::string(64, 'u') + " -> AI: \u00E9" + std::string(95, 'a'));
}

TEST_F(RememberTurn, ALongSummaryIsCutToItsLast480Characters) {
  for (int i = 0; i < 4; ++i) exchange("q", "a");
  state_.summary = std::string(530, 's');
  state_.history[0].content = std::string(10, 'u');
  state_.history[1].content = std::string(10, 'a');
  exchange("q", "a");
  const std::string entry = "User: " + std::string(10, 'u') + " -> AI: " + std::string(10, 'a');
  ASSERT_EQ(entry.size(), 34u);
  const std::string whole = std::string(530, 's') + " | " + entry;
  // The whole is 530 + 3 + 34 = 567 characters, so the first 87 go and the new entry survives
  // complete. All of it is ASCII, so substr may count bytes here.
  EXPECT_EQ(state_.summary, whole.substr(whole.size() - 480));
}

TEST_F(RememberTurn, TwelveTurnsFromAFileFoldDownToEight) {
  // The roles alternate as in a real history, so that the turns fold in pairs of question and
  // answer.
  for (int i = 0; i < 12; ++i) state_.history.push_back({i % 2 == 0 ? "user" : "assistant", std::to_string(i)});
  exchange("baru", "jawab");
  // Twelve turns and two new ones are fourteen: three pairs have to fold in one call, not just the
  // oldest.
  EXPECT_EQ(state_.history.size(), 8u);
  EXPECT_EQ(state_.summary, "User: 0 -> AI: 1 | User: 2 -> AI: 3 | User: 4 -> AI: 5");
  EXPECT_EQ(state_.history.back(), (ChatTurn{"assistant", "jawab"}));
}

}  // namespace
}  // namespace qn::assistant
