/*
 * Follows a log line through the whole pipeline into its three outputs: the daily file, the
 * console and the in-memory tail. The fixture supplies a clock that tests set by hand, a temporary
 * file in place of the console, and a real queued writer. Lines reach the daily file through that
 * writer, so tests read it with file_text, which flushes first. Expected texts are compared in
 * full, which fixes the layout, the time precision, the choice of file by day and the cutting of
 * long messages.
 */
#include "logging/pipeline.hpp"

#include "logging/limits.hpp"

#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace larkspurnote {
namespace {

using namespace std::chrono;
using testing::TempDir;

LogTime utc(year_month_day date, nanoseconds time_of_day) { return sys_days(date) + time_of_day; }

class LogPipelineTest : public ::testing::Test {
protected:
    // Each call replaces writer_, so file_text and stop act on the latest pipeline only. The clock
    // reads now_ through this, which lets a test move time after the pipeline is built, but the
    // pipeline must not outlive the fixture.
    LogPipeline make_pipeline() {
        auto file = std::make_shared<DailyLogFile>(dir_.path(), std::string(kLogFilePrefix));
        writer_ = std::make_shared<LogFileWriter>([file](const LogFileEntry& entry) { file->append(entry); });
        return LogPipeline(*LogFilter::parse("trace"), [this] { return now_; },
                           LogOutputs{writer_, console_.get(), tail_});
    }

    std::string file_text(std::string_view date) {
        writer_->flush();
        return testing::read_bytes(dir_.path() / ("larkspurnote.log." + std::string(date)));
    }

    // Flushes and rewinds first, because the pipeline writes through this same stream. Reading to
    // the end leaves the position there.
    std::string console_text() {
        std::fflush(console_.get());
        std::rewind(console_.get());
        std::string text;
        for (int c; (c = std::fgetc(console_.get())) != EOF;) text += static_cast<char>(c);
        return text;
    }

    // Declared first and so destroyed last, after writer_ has let go of its sink.
    TempDir dir_;
    // The digits go down to nanoseconds to show truncation: the file prints .123456, not .123457,
    // and the tail prints .123.
    LogTime now_ = utc(year(2026) / 12 / 14, 21h + 47min + 27s + 123456789ns);
    std::unique_ptr<std::FILE, decltype(&std::fclose)> console_{std::tmpfile(), &std::fclose};
    std::shared_ptr<LogTail> tail_ = std::make_shared<LogTail>();
    std::shared_ptr<LogFileWriter> writer_;
};

TEST_F(LogPipelineTest, WritesTheFileConsoleAndTailLayouts) {
    // The file and console pad the level to five columns on the left, while the tail leaves it
    // unpadded.
    struct Case {
        LogLevel level;
        std::string_view file_level;
        std::string_view colour;
        std::string_view tail_level;
    };
    const Case cases[] = {
        {LogLevel::Trace, "TRACE", "\x1b[35m", "TRACE"}, {LogLevel::Debug, "DEBUG", "\x1b[34m", "DEBUG"},
        {LogLevel::Info, " INFO", "\x1b[32m", "INFO"},   {LogLevel::Warn, " WARN", "\x1b[33m", "WARN"},
        {LogLevel::Error, "ERROR", "\x1b[31m", "ERROR"},
    };
    const auto pipeline = make_pipeline();
    std::string expected_file, expected_console, expected_tail;
    for (const auto& c : cases) {
        pipeline.write(c.level, "larkspurnote_lib::tray", "[Tray] menu built");
        expected_file += fmt::format("2026-12-14T21:47:27.123456Z {} larkspurnote_lib::tray: [Tray] menu built\n",
                                     c.file_level);
        // Code 2 dims the time and the target, the colour covers only the level, and each is reset
        // with code 0.
        expected_console += fmt::format(
            "\x1b[2m2026-12-14T21:47:27.123456Z\x1b[0m {}{}\x1b[0m \x1b[2mlarkspurnote_lib::tray:\x1b[0m "
            "[Tray] menu built\n",
            c.colour, c.file_level);
        // The tail puts line feeds between lines and none after the last.
        if (!expected_tail.empty()) expected_tail += '\n';
        // The tail names the event's own target, "log", where the file shows the module path.
        expected_tail += fmt::format("21:47:27.123 {} log [Tray] menu built", c.tail_level);
    }
    EXPECT_EQ(file_text("2026-12-14"), expected_file);
    EXPECT_EQ(console_text(), expected_console);
    EXPECT_EQ(tail_->collect(), expected_tail);
}

TEST_F(LogPipelineTest, StartsANewFileWithTheFirstLineOfEachUtcDay) {
    const auto pipeline = make_pipeline();
    // One microsecond before midnight. By the time file_text flushes, the clock already shows
    // 2027, yet the first line must land in the December file: the day is fixed when the line is
    // written to the pipeline.
    now_ = utc(year(2026) / 12 / 31, 23h + 59min + 59s + 999999us);
    pipeline.write(LogLevel::Info, "larkspurnote_lib", "[App] before midnight");
    now_ = utc(year(2027) / 1 / 1, 0ns);
    pipeline.write(LogLevel::Info, "larkspurnote_lib", "[App] after midnight");

    EXPECT_EQ(file_text("2026-12-31"),
              "2026-12-31T23:59:59.999999Z  INFO larkspurnote_lib: [App] before midnight\n");
    EXPECT_EQ(file_text("2027-01-01"), "2027-01-01T00:00:00.000000Z  INFO larkspurnote_lib: [App] after midnight\n");
}

TEST_F(LogPipelineTest, ALaterStartOnTheSameDayAppendsToItsFile) {
    make_pipeline().write(LogLevel::Info, "larkspurnote_lib", "[App] first run");
    // Stopping has to deliver what is queued, because the flush in file_text reaches only the
    // second writer.
    writer_->stop();
    make_pipeline().write(LogLevel::Warn, "larkspurnote_lib", "[App] second run");
    EXPECT_EQ(file_text("2026-12-14"),
              "2026-12-14T21:47:27.123456Z  INFO larkspurnote_lib: [App] first run\n"
              "2026-12-14T21:47:27.123456Z  WARN larkspurnote_lib: [App] second run\n");
}

TEST_F(LogPipelineTest, AnOverlongMessageIsCutTheSameInEveryOutput) {
    const auto pipeline = make_pipeline();
    pipeline.write(LogLevel::Warn, "frontend", std::string(10 * 1024 * 1024, 'x'));
    // The suffix takes 19 bytes, 3 for the ellipsis and 16 for "(10485760 bytes)", and counts
    // towards the limit.
    const std::string cut = std::string(kLogMessageBytes - 19, 'x') + "\u2026(10485760 bytes)";
    EXPECT_EQ(file_text("2026-12-14"), "2026-12-14T21:47:27.123456Z  WARN frontend: " + cut + "\n");
    EXPECT_NE(console_text().find(cut + "\n"), std::string::npos);
    EXPECT_EQ(tail_->collect(), "21:47:27.123 WARN log " + cut);
}

}  // namespace
}  // namespace larkspurnote
