/* A folder of 300 saves with every kind of damage, as a player with many
   saves meets the tool: every save beneath it found in a stable order,
   verify's summary, a status for each in the JSON, and one repair for
   them all. */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <regex>

#include "tests/inspect/inspect_run.h"
#include "tests/inspect/save_corpus.h"
#include "programs/inspect/inspect.h"

namespace {

/* The "file" and "status" of every object, in order. */
std::vector<std::pair<std::string, std::string>> statuses(const std::string &json) {
    std::vector<std::pair<std::string, std::string>> found;
    std::regex object("\\{\"file\": \"([^\"]*)\", \"status\": \"([a-z-]*)\"");
    for (std::sregex_iterator i(json.begin(), json.end(), object), end; i != end; ++i)
        found.push_back({(*i)[1], (*i)[2]});
    return found;
}

TEST(Folders, EverySaveBeneathInOrderWithItsStatusAndASummary) {
    TempDir dir;
    std::vector<save_corpus::Entry> saves = save_corpus::write(dir.path());
    ASSERT_EQ(300u, saves.size());

    Outcome json = run({"verify", "--json", dir.path()});
    EXPECT_EQ(EXIT_IO, json.code); /* the highest: a save that cannot be opened */
    auto got = statuses(json.out);
    ASSERT_EQ(saves.size(), got.size()) << json.out.substr(0, 2000);
    std::map<std::string, int> count;
    for (size_t i = 0; i < saves.size(); ++i) {
        EXPECT_EQ(dir.path() + "/" + saves[i].path, got[i].first) << i;
        EXPECT_EQ(saves[i].status, got[i].second) << saves[i].path;
        ++count[saves[i].status];
    }

    Outcome text = run({"verify", dir.path()});
    EXPECT_EQ(EXIT_IO, text.code);
    char summary[200];
    std::snprintf(summary, sizeof summary,
                  "\n300 files: %d ok, %d damaged, %d with no plugin data, %d not trailmark's, %d not recognised, "
                  "%d unreadable\n",
                  count["ok"], count["damaged"], count["no-block"], count["foreign"], count["not-recognised"],
                  count["unreadable"]);
    EXPECT_EQ(text.out.size() - std::strlen(summary) + 1, text.out.rfind(summary + 1)) << text.out.substr(
        text.out.size() > 300 ? text.out.size() - 300 : 0);

    /* One repair for the folder: no save is damaged afterwards, and only
       the damaged ones changed, each with its backup. */
    Outcome repair = run({"repair", dir.path()});
    /* The highest: not recognised; the save that is a link is refused as
       one (2), not opened. */
    EXPECT_EQ(EXIT_UNRECOGNISED, repair.code);
    int repaired = 0;
    for (auto &s : saves) repaired += s.repaired;
    EXPECT_EQ(repaired, count["damaged"]);
    Outcome after = run({"verify", "--json", dir.path()});
    auto now = statuses(after.out);
    ASSERT_EQ(saves.size(), now.size());
    for (size_t i = 0; i < saves.size(); ++i) {
        SCOPED_TRACE(saves[i].path);
        std::string path = dir.path() + "/" + saves[i].path;
        if (saves[i].repaired) {
            EXPECT_TRUE(now[i].second == "ok" || now[i].second == "no-block") << now[i].second;
            EXPECT_TRUE(file_exists(path + ".bak"));
        } else {
            EXPECT_EQ(saves[i].status, now[i].second);
            EXPECT_FALSE(file_exists(path + ".bak"));
        }
    }
}

TEST(Folders, AFolderWithoutSavesIsSaidAndTheOthersAreRead) {
    TempDir dir;
    std::string empty = dir.file("empty"), full = dir.file("full");
    ASSERT_EQ(0, mkdir(empty.c_str(), 0755));
    ASSERT_EQ(0, mkdir(full.c_str(), 0755));
    write_file(empty + "/notes.txt", {'n'});
    write_file(full + "/a.gst", Bytes{0xA4, 0x18, 0, 0}); /* too short for a GST header */
    Outcome r = run({"verify", empty, full});
    EXPECT_EQ(EXIT_IO, r.code);
    EXPECT_EQ("trailmark-inspect: " + empty + ": is a folder with no .rp4 or .gst file in it or beneath it\n", r.err);
    /* Every file verify reads gets its line on standard output. */
    EXPECT_EQ(0u, r.out.find(full + "/a.gst: not recognised: ")) << r.out;
}

}  // namespace
