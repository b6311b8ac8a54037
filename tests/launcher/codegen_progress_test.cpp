// The SDK's progress lines: line cutting, value search, reports and failure notes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codegen_progress.h"

namespace {

struct Report {
    float fraction;
    std::string text;
    // Exact float comparison works here because the expected values 0.5, 0.25 and -1 have exact
    // binary forms.
    bool operator==(const Report &o) const { return fraction == o.fraction && text == o.text; }
};

// user is the vector that collects the reports. A null text becomes "(null)", since a std::string
// cannot be built from a null pointer, and a case can then expect that no text was given.
void record(void *user, float fraction, const char *text) {
    static_cast<std::vector<Report> *>(user)->push_back({fraction, text ? text : "(null)"});
}

// A fraction of -1 stands for no usable pct: it is missing, is not a number, or belongs to a log
// event, where it is ignored. For a phase, the message wins over the phase name. An empty want
// list means the callback must not be called at all.
TEST(CodegenProgress, LineToReport) {
    struct Case {
        const char *line;
        std::vector<Report> want;
    };
    // The matching is stricter than JSON: the brace must be the first character and no blank may
    // follow "event":, although one is accepted after "pct":. An escape just loses its backslash,
    // so \n in a message becomes the letter n. A string without its closing quote is taken up to
    // the end of the line.
    const std::vector<Case> cases{
        {R"({"event":"phase","phase":"extract","pct": 0.5})", {{0.5f, "extract"}}},
        {R"({"event":"phase","phase":"extract","pct":0.25,"message":"Reading disc"})", {{0.25f, "Reading disc"}}},
        {R"({"event":"phase","pct":"x"})", {{-1.0f, "(null)"}}},
        {R"({"event":"phase","phase":"p"})", {{-1.0f, "p"}}},
        {R"({"event":"log","message":"hello","pct":0.9})", {{-1.0f, "hello"}}},
        {R"({"event":"error","message":"bad \"disc\" at C:\\x\n"})", {{-1.0f, "bad \"disc\" at C:\\xn"}}},
        {R"({"event":"log","message":""})", {}},
        {R"({"event":"log"})", {}},
        {R"({"event":"chatter","message":"ignored"})", {}},
        {R"({"event": "log","message":"blank before the value"})", {}},
        {R"({"event":"log","message":"unterminated)", {{-1.0f, "unterminated"}}},
        {R"( {"event":"log","message":"not at the start"})", {}},
        {"plain text with \"event\":\"log\"", {}},
        {R"({"event":"result","toolchain_bin":"/nowhere"})", {}},
    };
    for (const Case &c : cases) {
        std::vector<Report> got;
        codegen::handle_progress_line(c.line, record, &got);
        EXPECT_EQ(got, c.want) << c.line;
        // Without a callback the line must still be handled without a crash; there is nothing else
        // to compare.
        codegen::handle_progress_line(c.line, nullptr, nullptr);
    }
}

// The two limits differ: a report keeps 239 characters of the 600, a failure note 479.
TEST(CodegenProgress, LongMessagesAreCut) {
    const std::string msg(600, 'm');
    std::vector<Report> got;
    codegen::handle_progress_line(("{\"event\":\"log\",\"message\":\"" + msg + "\"}").c_str(), record, &got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, std::string(239, 'm'));
    codegen::CliTailNote n;
    codegen::cli_tail_note_reset(&n);
    const std::string line = "{\"event\":\"error\",\"message\":\"" + msg + "\"}";
    codegen::cli_tail_note_take(&n, line.c_str(), line.size());
    EXPECT_EQ(std::string(n.error), std::string(479, 'm'));
}

// Feeds the chunks to one reader and collects its lines. The callback copies each line by its
// length, and finish delivers a last line that had no newline.
std::vector<std::string> cut(const std::vector<std::string> &chunks) {
    std::vector<std::string> lines;
    codegen::CliLineReader r;
    codegen::cli_reader_init(
        &r, [](void *ctx, const char *line, size_t len) { static_cast<std::vector<std::string> *>(ctx)->emplace_back(line, len); },
        &lines);
    for (const std::string &c : chunks) codegen::cli_reader_feed(&r, c.data(), c.size());
    codegen::cli_reader_finish(&r);
    return lines;
}

TEST(CodegenProgress, PipeChunksBecomeLines) {
    // The first chunk gives "a" and holds back "b"; the second completes "bc", then an empty line,
    // and "d" comes out only at finish.
    EXPECT_EQ(cut({"a\r\nb", "c\n\nd"}), (std::vector<std::string>{"a", "bc", "", "d"}));
    // The carriage return and its newline arrive in different chunks, and still neither ends up in
    // the line.
    EXPECT_EQ(cut({"x\r", "\ny\r\n"}), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(cut({}), std::vector<std::string>{});
    // A 20000-character line keeps its first 16383 characters; the next line comes through whole.
    std::string big(20000, 'z');
    // Marks both sides of the limit: index 16382 is the 16383rd character and the last one kept,
    // index 16383 the first one dropped.
    big[16382] = 'A';
    big[16383] = 'B';
    std::vector<std::string> chunks;
    const std::string stream = big + "\n{\"event\":\"log\",\"message\":\"next\"}\n";
    // 16383 = 32 x 511 + 31, so the limit falls inside a chunk and not on its edge.
    for (size_t i = 0; i < stream.size(); i += 511) chunks.push_back(stream.substr(i, 511));
    const std::vector<std::string> lines = cut(chunks);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 16383u);
    EXPECT_EQ(lines[0].back(), 'A');
    EXPECT_EQ(lines[1], "{\"event\":\"log\",\"message\":\"next\"}");
}

TEST(CodegenProgress, FailureNotes) {
    struct Case {
        const char *what;
        std::vector<std::string> lines;
        const char *last, *error, *text;
    };
    // last follows the newest line that has text; an empty line or JSON without a message leaves
    // it alone. error is set by an error event or by a line with an error word, and later plain
    // lines do not clear it. The text is error if there is one, otherwise last.
    const std::vector<Case> cases{
        {"error event then a later log", {R"({"event":"error","message":"W"})", R"({"event":"log","message":"done"})"},
         "done", "W", "W"},
        {"a traceback in plain text",
         {"Traceback (most recent call last):", "  File \"cli.py\", line 3", "ValueError: bad"},
         "ValueError: bad", "ValueError: bad", "ValueError: bad"},
        {"an error word earlier, then plain lines", {"build FAILED", "cleanup", ""}, "cleanup", "build FAILED",
         "build FAILED"},
        {"no error word", {"one", "two"}, "two", "", "two"},
        {"JSON without a message keeps the last", {"plain", R"({"event":"phase","phase":"x"})"}, "plain", "", "plain"},
        {"a Fatal log message counts", {R"({"event":"log","message":"Fatal: disk"})", "tail"}, "tail", "Fatal: disk",
         "Fatal: disk"},
        {"nothing", {}, "", "", ""},
    };
    for (const Case &c : cases) {
        codegen::CliTailNote n;
        codegen::cli_tail_note_reset(&n);
        // One note takes all lines of a case in order, so the reset before the loop is what
        // separates the cases.
        for (const std::string &l : c.lines) codegen::cli_tail_note_take(&n, l.c_str(), l.size());
        EXPECT_STREQ(n.last, c.last) << c.what;
        EXPECT_STREQ(n.error, c.error) << c.what;
        EXPECT_STREQ(codegen::cli_tail_note_text(&n), c.text) << c.what;
    }
}

}  // namespace
