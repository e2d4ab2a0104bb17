// Download names: what a server suggests, made fit to save under, and the
// numbered names tried when one is taken.
#include <gtest/gtest.h>

#include <set>

#include "shell/download.h"

namespace {

using shell::download_file_name;
using shell::kMaxDownloadName;
using shell::numbered_file_name;

TEST(DownloadName, SuggestedNamesAreMadeFit) {
    struct Case {
        std::string suggested, saved;
    };
    // Separators become "_" and leading dots are stripped, so "../../etc/passwd" becomes
    // ".._.._etc_passwd" and then "_.._etc_passwd". Control and invisible format characters become
    // "_". Each invalid byte becomes a three-byte replacement character. Outer spaces and a
    // trailing dot go, and whatever is left empty becomes "download".
    for (const Case& c : std::vector<Case>{
             {"report.pdf", "report.pdf"},
             {"Übersicht März.xlsx", "Übersicht März.xlsx"},
             {"../../etc/passwd", "_.._etc_passwd"},
             {"..\\..\\boot.ini", "_.._boot.ini"},
             {".bashrc", "bashrc"},
             {"...hidden.txt", "hidden.txt"},
             {"  spaced out.txt  ", "spaced out.txt"},
             {"trailing.", "trailing"},
             {"tab\there\nnewline\r.txt", "tab_here_newline_.txt"},
             {std::string("nul\0byte.txt", 12), "nul_byte.txt"},
             {"del\x7f.txt", "del_.txt"},
             {"c1\xc2\x85.txt", "c1_.txt"},
             // A right-to-left override would show "invoice_fdp.exe" as "invoice_exe.pdf".
             {"invoice_\xe2\x80\xae" "fdp.exe", "invoice__fdp.exe"},
             {"zero\xe2\x80\x8bwidth\xef\xbb\xbf.txt", "zero_width_.txt"},
             {"bad\xff\xfeutf8.txt", "bad\xef\xbf\xbd\xef\xbf\xbdutf8.txt"},
             {"emoji \xf0\x9f\x93\x84.txt", "emoji \xf0\x9f\x93\x84.txt"},
             {"", "download"},
             {".", "download"},
             {"..", "download"},
             {" . . ", "download"},
         })
        EXPECT_EQ(download_file_name(c.suggested), c.saved) << "suggested: " << c.suggested;
}

TEST(DownloadName, LongNamesKeepTheirExtensionAndWholeCharacters) {
    std::string saved = download_file_name(std::string(300, 'a') + ".pdf");
    // The stem is cut to kMaxDownloadName minus the 4 bytes of ".pdf", so the whole name fills the
    // limit exactly and keeps its extension.
    EXPECT_EQ(saved, std::string(kMaxDownloadName - 4, 'a') + ".pdf");

    // Two-byte characters: the cut never splits one.
    std::string wide;
    // 150 two-byte characters make 300 bytes. The stem budget is rounded down to an even count, so
    // with a budget of 251 bytes the stem keeps 250 and no character is split.
    for (int i = 0; i < 150; ++i) wide += "\xc3\xa9";
    saved = download_file_name(wide + ".txt");
    EXPECT_LE(saved.size(), kMaxDownloadName);
    EXPECT_EQ(saved, wide.substr(0, (kMaxDownloadName - 4) / 2 * 2) + ".txt");

    // Something too long to be an extension is cut like the rest.
    saved = download_file_name("name." + std::string(300, 'x'));
    // An extension longer than the limit isn't kept apart; the whole name is cut from the end, so
    // the "name." start survives.
    EXPECT_EQ(saved.size(), kMaxDownloadName);
    EXPECT_EQ(saved.rfind("name.", 0), 0u);
}

TEST(DownloadName, NumberedNamesGoBeforeTheExtension) {
    struct Case {
        std::string name;
        unsigned attempt;
        std::string numbered;
    };
    // Attempt 0 leaves the name as it is. Otherwise " (n)" goes before the last dot, except that
    // ".tar.gz" is kept whole, and a name without a dot gets the suffix at its end.
    for (const Case& c : std::vector<Case>{
             {"report.pdf", 0, "report.pdf"},
             {"report.pdf", 1, "report (1).pdf"},
             {"report.pdf", 12, "report (12).pdf"},
             {"archive.tar.gz", 2, "archive (2).tar.gz"},
             {"a.b.c", 1, "a.b (1).c"},
             {"README", 3, "README (3)"},
             {"download", 1, "download (1)"},
         })
        EXPECT_EQ(numbered_file_name(c.name, c.attempt), c.numbered) << c.name << " #" << c.attempt;

    std::string longest = download_file_name(std::string(300, 'n') + ".txt");
    std::string numbered = numbered_file_name(longest, 999);
    EXPECT_EQ(numbered.size(), kMaxDownloadName);
    // The name already fills the limit, so the stem gives up the 6 bytes of " (999)":
    // kMaxDownloadName minus 4 for ".txt" minus 6.
    EXPECT_EQ(numbered, std::string(kMaxDownloadName - 10, 'n') + " (999).txt");
}

TEST(DownloadName, ReservesTheFirstFreeName) {
    std::set<std::string> taken{"report.pdf", "report (1).pdf", "report (3).pdf"};
    std::vector<std::string> tried;
    // create fakes creating the file only when it is absent: set insertion is true only for a new
    // name.
    auto create = [&](const std::string& name) -> shell::Result<bool> {
        tried.push_back(name);
        return taken.insert(name).second;
    };
    // Numbered names are tried from attempt 0 upward until create returns true. "report (3).pdf"
    // is never tried because "(2)" succeeds first.
    auto first = shell::reserve_file_name("report.pdf", create);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.value(), "report (2).pdf");
    EXPECT_EQ(tried, (std::vector<std::string>{"report.pdf", "report (1).pdf", "report (2).pdf"}));
    // The name it took is taken now: the next one gets the next free one.
    auto second = shell::reserve_file_name("report.pdf", create);
    ASSERT_TRUE(second);
    EXPECT_EQ(second.value(), "report (4).pdf");
}

TEST(DownloadName, ReservingStopsAtAnErrorAndWhenAllIsTaken) {
    unsigned calls = 0;
    auto failing = [&](const std::string&) -> shell::Result<bool> {
        ++calls;
        return shell::Error{"Permission denied", 13};
    };
    // An error from create stops the search at once and is returned, after a single call.
    auto refused = shell::reserve_file_name("x.txt", failing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Permission denied");
    EXPECT_EQ(calls, 1u);

    calls = 0;
    auto full = shell::reserve_file_name("x.txt", [&](const std::string&) -> shell::Result<bool> {
        ++calls;
        return false;
    });
    ASSERT_FALSE(full);
    // When every one of kDownloadNameAttempts tries finds the name taken, the result is a failure,
    // after exactly that many calls.
    EXPECT_EQ(calls, shell::kDownloadNameAttempts);
}

TEST(DownloadName, Texts) {
    EXPECT_EQ(shell::download_done_text("report (1).pdf"), "Downloaded report (1).pdf");
    EXPECT_EQ(shell::download_failed_text("big.iso"), "Download failed: big.iso");
    EXPECT_EQ(shell::download_refused_text("x.bin"), "Download blocked: x.bin");
}

}  // namespace
