// The running simulator over its pty, driven as the PC drives a board:
// echo and replies, register forms, versions, the runtime stream, fault
// switches, reconnects and the wire record.

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdlib>

#include "params/registers.h"
#include "runtime_line_check.h"
#include "sim/regulator_commands.h"
#include "support/sim_fixture.h"

namespace kb70::test {
namespace {

using Lines = std::vector<std::string>;

// One scripted exchange: a command and the lines expected after its echo.
struct Step {
    std::string command;
    Lines reply;  // lines after the echo
};

class SimTest : public SimFixture {
protected:
    // Sends each command and expects its echo, then exactly its reply lines:
    // the next command's echo must follow directly.
    void RunScript(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            Lines expected{step.command};
            expected.insert(expected.end(), step.reply.begin(), step.reply.end());
            // Command waits for the echo plus the given number of lines, so the result is compared
            // with the echo followed by the reply.
            EXPECT_EQ(Port().Command(step.command, static_cast<int>(step.reply.size())), expected);
        }
        // Extra reply lines from an earlier step would arrive before this echo and fail the
        // comparison.
        EXPECT_EQ(Port().Command("$V", 1), (Lines{"$V", "KB70 Regulator v2.15"})) << "stray reply lines";
    }
};

TEST_F(SimTest, RegisterWritesAndReads_EchoThenReplyInDecimalAndIeeeForm) {
    RunScript({
        {"$R0=21.5", {}},
        {"$R0?", {"21.5"}},
        {"$RN0?", {"41AC0000"}},
        {"$RN12=3DCCCCCD", {}},
        {"$R12?", {"0.1"}},
        {"$R5=1E-05", {}},
        {"$R5?", {"1E-05"}},
        {"$R94=1234", {}},
        {"$R94?", {"1234"}},
        {"$RN94?", {"000004D2"}},
        {"$R13=4294967295", {}},
        {"$R13?", {"4294967295"}},
        {"$R13=-1", {}},  // the signed form stores the two's complement
        {"$R13?", {"4294967295"}},
        {"$R9?", {"0.05"}},
        {"$R43?", {"0"}},  // the board has 43 and 44, the program never uses them
    });
    // Bank state is checked directly: the raw bits written with $RN12 read back through
    // reg::Decay.
    EXPECT_EQ(Sim().RegisterFloat(reg::SetPoint), 21.5f);
    EXPECT_EQ(Sim().RegisterBits(reg::Decay), 0x3DCCCCCDu);
}

TEST_F(SimTest, MalformedRegisterCommands_AnsweredWithErrAndChangeNothing) {
    RunScript({
        {"$R106?", {"ERR"}},
        {"$R106=1", {"ERR"}},
        {"$R13=1.5", {"ERR"}},  // integer register given a real
        {"$R0=abc", {"ERR"}},
        {"$R0=", {"ERR"}},
        {"$RN0=123456789", {"ERR"}},  // more than 8 hex digits
        {"$R0?x", {"ERR"}},
        {"$R-1?", {"ERR"}},
        {"$X", {"ERR"}},
        {"$A5", {"ERR"}},
    });
    // After every ERR, the set point, flags and stream form still hold their defaults.
    EXPECT_EQ(Sim().RegisterFloat(reg::SetPoint), 20.0f);
    EXPECT_EQ(Sim().RegisterBits(reg::RegFlags), 0u);
    EXPECT_EQ(Sim().StreamForm(), 0);
}

TEST_F(SimTest, ControlCommands_StartStopAndFlashCopy) {
    // $W writes 128 to register 13 and $Q clears it. $RW saves RAM to FLASH, $BC reloads RAM from
    // FLASH, and $RC resets FLASH to defaults without touching RAM.
    RunScript({
        {"$W", {}},
        {"$R13?", {"128"}},
        {"$Q", {}},
        {"$R13?", {"0"}},
        {"$R0=30", {}},
        {"$RW", {}},
        {"$R0=40", {}},
        {"$BC", {std::string(sim::kRebootReply)}},
        {"$R0?", {"30"}},  // reloaded from FLASH
        {"$RC", {std::string(sim::kFlashDefaultReply)}},
        {"$R0?", {"30"}},  // RAM untouched until the next reboot
        {"$BC", {std::string(sim::kRebootReply)}},
        {"$R0?", {"20"}},
        {"$S", {"0,0"}},
    });
}

TEST_F(SimTest, StatusWord_ReportsHalvesAndClearClearsTheLatch) {
    Sim().SetRegisterFloat(reg::VinOver, 20.0f);  // 24 V supply: bit 4
    Sim().SetRegisterFloat(reg::T4High, 10.0f);   // FET sensor: bit 28
    Sim().SetStreamForm(7);
    const uint64_t seen = Sim().StreamedLines();
    // Waits for at least one sample taken with the tripped limits, so the alarm bits are latched.
    ASSERT_TRUE(Sim().WaitForStreamedLines(seen + 1, kSimTimeout));
    Sim().SetRegisterFloat(reg::VinOver, 30.0f);
    Sim().SetRegisterFloat(reg::T4High, 60.0f);
    // One sample may be on its way with the old limits; the one after it has the new ones.
    const uint64_t restored = Sim().StreamedLines();
    ASSERT_TRUE(Sim().WaitForStreamedLines(restored + 2, kSimTimeout));
    Sim().SetStreamForm(0);

    // The low half has bit 4, giving 16. The high half has bit 28 - 16 = 12, giving 4096.
    EXPECT_EQ(Port().Command("$S", 1), (Lines{"$S", "16,4096"}));
    // $SC reports the latched word once and then clears it, so the next $S reads zero.
    EXPECT_EQ(Port().Command("$SC", 1), (Lines{"$SC", "16,4096"}));
    EXPECT_EQ(Port().Command("$S", 1), (Lines{"$S", "0,0"}));
}

TEST_F(SimTest, VersionTexts_CarryTheConfiguredTag) {
    EXPECT_EQ(Port().Command("$v", 1), (Lines{"$v", "KB70 v2.15 PRMF_v1.7a build 2026"}));
    Sim().SetFormatTag("PRMF_v1.6c");
    Sim().SetVersion("KB70 Regulator v2.09");
    EXPECT_EQ(Port().Command("$v", 1), (Lines{"$v", "KB70 v2.15 PRMF_v1.6c build 2026"}));
    EXPECT_EQ(Port().Command("$V", 1), (Lines{"$V", "KB70 Regulator v2.09"}));
    // With an empty tag, the long version text must not mention the format name at all.
    Sim().SetFormatTag("");
    const Lines none = Port().Command("$v", 1);
    EXPECT_EQ(none[1].find("PRMF"), std::string::npos) << none[1];
}

struct StreamCase {
    int form;
    int values;
};

class SimStreamTest : public SimTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(SimStreamTest, StartedStreamSendsValidLinesUntilStopped) {
    const StreamCase c = GetParam();
    Sim().SetForm7Values(c.values);
    const std::string start = "$A" + std::to_string(c.form);
    // Only the echo is expected before the stream begins, so the line is sent raw instead of
    // through Command.
    ASSERT_TRUE(Port().Send(start + "\r"));  // the PC does not wait for this echo
    ASSERT_EQ(Port().ReadLine(), start);

    unsigned long last = 0;
    for (int i = 0; i < 5; ++i) {
        const auto line = Port().ReadLine();
        ASSERT_TRUE(line);
        const auto tokens = RuntimeTokens(*line, c.form, c.values);
        ASSERT_FALSE(tokens.empty()) << *line;
        // The first token is the hex sample counter, and it must go up by one per streamed line.
        const unsigned long count = std::strtoul(tokens[0].c_str(), nullptr, 16);
        if (i > 0) {
            EXPECT_EQ(count, last + 1);
        }
        last = count;
        // fgTr (ninth real) carries the set point, g_vin (sixteenth) the supply.
        const std::string& sp = tokens[4 + 8];
        const std::string& vin = tokens[4 + 15];
        if (c.form == 6) {
            // Form 6 prints the default 20 °C set point with three decimals. Form 7 prints it as
            // IEEE 41A00000.
            EXPECT_EQ(sp, "20.000");
            EXPECT_NEAR(std::stof(vin), 24.0f, 0.5f);
        } else {
            EXPECT_EQ(sp, "41A00000");
            EXPECT_NEAR(std::bit_cast<float>(static_cast<uint32_t>(std::strtoul(vin.c_str(), nullptr, 16))), 24.0f,
                        0.5f);
        }
    }

    // Nothing streams after the echo of the stop command.
    ASSERT_TRUE(Port().Send("$A\r$V\r"));
    std::optional<std::string> line;
    do {
        line = Port().ReadLine();
    } while (line && line->starts_with("["));
    EXPECT_EQ(line, "$A");
    EXPECT_EQ(Port().ReadLine(), "$V");
    EXPECT_EQ(Port().ReadLine(), "KB70 Regulator v2.15");
    EXPECT_EQ(Sim().StreamForm(), 0);
}

std::string StreamCaseName(const ::testing::TestParamInfo<StreamCase>& c) {
    // The name reads, for example, "Form7_25Values".
    return "Form" + std::to_string(c.param.form) + "_" + std::to_string(c.param.values) + "Values";
}

INSTANTIATE_TEST_SUITE_P(Forms, SimStreamTest,
                         ::testing::Values(StreamCase{6, 22}, StreamCase{7, 25}, StreamCase{7, 27}, StreamCase{7, 28}),
                         StreamCaseName);

TEST_F(SimTest, GarbleEvery3_EveryThirdLineInvalid) {
    Sim().SetGarbleEvery(3);
    // Command with no reply count returns only the echo.
    ASSERT_EQ(Port().Command("$A7"), Lines{"$A7"});
    for (int i = 1; i <= 9; ++i) {
        const auto line = Port().ReadStreamLine();
        ASSERT_TRUE(line);
        EXPECT_EQ(RuntimeTokens(*line, 7, 25).empty(), i % 3 == 0) << "line " << i << ": " << *line;
    }
}

TEST_F(SimTest, Silent_ReceivesButNeitherActsNorAnswers) {
    Sim().SetSilent(true);
    ASSERT_TRUE(Port().Send("$V\r$A7\r$R0=5\r"));
    // The simulator counts the three commands, but the stream and the set point below show that
    // none of them acted.
    ASSERT_TRUE(Sim().WaitForCommands(3, kSimTimeout));
    EXPECT_EQ(Sim().StreamForm(), 0);
    EXPECT_EQ(Sim().RegisterFloat(reg::SetPoint), 20.0f);

    Sim().SetSilent(false);
    // The first bytes after silence are the echo of the next command.
    EXPECT_EQ(Port().Command("$R0?", 1), (Lines{"$R0?", "20"}));
}

TEST_F(SimTest, EchoOnly_EchoesAndActsWithoutReplyLines) {
    Sim().SetEchoOnly(true);
    // All three commands are sent at once. Only their echoes arrive, yet the write of 5 takes
    // effect.
    ASSERT_TRUE(Port().Send("$R0=5\r$R0?\r$V\r"));
    EXPECT_EQ(Port().ReadLine(), "$R0=5");
    EXPECT_EQ(Port().ReadLine(), "$R0?");
    EXPECT_EQ(Port().ReadLine(), "$V");
    Sim().SetEchoOnly(false);
    EXPECT_EQ(Port().Command("$R0?", 1), (Lines{"$R0?", "5"}));
}

TEST_F(SimTest, HangUpAfter2_AnswersTwoCommandsThenClosesTheDevice) {
    Sim().HangUpAfter(2);
    EXPECT_EQ(Port().Command("$V", 1), (Lines{"$V", "KB70 Regulator v2.15"}));
    EXPECT_EQ(Port().Command("$R0?", 1), (Lines{"$R0?", "20"}));
    // The result is ignored because the device may already be closed.
    Port().Send("$V\r");  // may already fail: the device is going away
    // No line arrives and the port reports a hang-up.
    EXPECT_EQ(Port().ReadLine(), std::nullopt);
    EXPECT_TRUE(Port().HungUp());
    EXPECT_TRUE(Sim().HungUp());
}

TEST_F(SimTest, ReplyOverride_ReplacesTheReplyButTheCommandStillActs) {
    Sim().AddReplyOverride({"$R0?", false, {"99"}});
    Sim().AddReplyOverride({"$R1=", true, {"what?"}});
    // The overrides replace the replies, but the write of 7 still lands, as the plain $R1? read
    // shows.
    RunScript({
        {"$R0?", {"99"}},
        {"$R1=7", {"what?"}},
        {"$R1?", {"7"}},
    });
    Sim().ClearReplyOverrides();
    EXPECT_EQ(Port().Command("$R0?", 1), (Lines{"$R0?", "20"}));
}

TEST_F(SimTest, ReopenedPort_StartsCleanAndIsAnsweredAgain) {
    ASSERT_EQ(Port().Command("$A7"), Lines{"$A7"});
    const auto first = Port().ReadStreamLine();
    ASSERT_TRUE(first);
    // Lines keep coming while nobody reads; then the PC closes the port.
    const uint64_t before_close = Sim().StreamedLines();
    // Lines are produced while unread, then more after close, so stale data would exist if it were
    // kept.
    ASSERT_TRUE(Sim().WaitForStreamedLines(before_close + 5, kSimTimeout));
    Port().Close();
    const uint64_t closed = Sim().StreamedLines();
    ASSERT_TRUE(Sim().WaitForStreamedLines(closed + 5, kSimTimeout));  // produced into a closed port

    const uint64_t reopened = Sim().StreamedLines();
    ASSERT_TRUE(Port().Open(Sim().DevicePath()));
    const auto line = Port().ReadStreamLine();
    ASSERT_TRUE(line);
    const auto tokens = RuntimeTokens(*line, 7, 25);
    ASSERT_FALSE(tokens.empty()) << *line;
    // The first line after reopening must be newer than the counter at reopening, so nothing
    // queued from before is delivered.
    EXPECT_GT(std::strtoul(tokens[0].c_str(), nullptr, 16), reopened) << "stale line after reopening: " << *line;

    EXPECT_EQ(Port().Command("$A"), Lines{"$A"});
    EXPECT_EQ(Port().Command("$V", 1), (Lines{"$V", "KB70 Regulator v2.15"}));
}

TEST_F(SimTest, UnpluggedBoardRunsOnAndComesBackUnderANewDevice) {
    ASSERT_EQ(Port().Command("$A7"), Lines{"$A7"});
    ASSERT_TRUE(Port().ReadStreamLine());
    const std::string first_path = Sim().DevicePath();

    ASSERT_TRUE(Sim().Unplug());
    EXPECT_TRUE(Sim().Unplugged());
    EXPECT_FALSE(Sim().Unplug()) << "already unplugged";
    // Drains whatever was in flight until reads fail, at most 1000 lines.
    for (int i = 0; i < 1000 && Port().ReadLine(); ++i) {
        // lines that were on their way before the cable was pulled
    }
    EXPECT_TRUE(Port().HungUp());
    const uint64_t unplugged = Sim().StreamedLines();
    // The board keeps sampling while no device exists.
    ASSERT_TRUE(Sim().WaitForStreamedLines(unplugged + 5, kSimTimeout)) << "the board streams on";

    ASSERT_TRUE(Sim().Plug());
    EXPECT_FALSE(Sim().Unplugged());
    EXPECT_FALSE(Sim().Plug()) << "already plugged in";
    // The new device path may differ from the first one.
    ASSERT_TRUE(Port().Open(Sim().DevicePath())) << Sim().DevicePath() << " (was " << first_path << ")";
    const auto line = Port().ReadStreamLine();
    ASSERT_TRUE(line);
    const auto tokens = RuntimeTokens(*line, 7, 25);
    ASSERT_FALSE(tokens.empty()) << *line;
    // At least five samples were made while unplugged, so the counter must exceed unplugged + 4.
    EXPECT_GT(std::strtoul(tokens[0].c_str(), nullptr, 16), unplugged + 4) << "the sample count ran on: " << *line;
    EXPECT_EQ(Port().Command("$A"), Lines{"$A"});
    EXPECT_EQ(Port().Command("$V", 1), (Lines{"$V", "KB70 Regulator v2.15"}));
}

TEST_F(SimTest, Transcript_HoldsEveryByteAndCommandsSplitAtCarriageReturn) {
    // Commands end at CR, and LF bytes are dropped. "$X\n\r" gives "$X", "\n\r" is empty and
    // ignored, "x" is a command, and "\n$V" stays open.
    const std::string sent = "$R0=1\r$X\n\r\n\rx\r\n$V";  // the last command is still open
    ASSERT_TRUE(Port().Send(sent));
    ASSERT_TRUE(Sim().WaitForCommands(3, kSimTimeout));
    EXPECT_EQ(Port().ReadLine(), "$R0=1");
    EXPECT_EQ(Port().ReadLine(), "$X");
    // $R0=1 gets only its echo, while the unknown "$X" and "x" each get ERR.
    EXPECT_EQ(Port().ReadLine(), "ERR");
    EXPECT_EQ(Port().ReadLine(), "x");
    EXPECT_EQ(Port().ReadLine(), "ERR");
    EXPECT_EQ(Sim().Commands(), (Lines{"$R0=1", "$X", "x"}));
    EXPECT_EQ(Sim().Transcript(), sent);

    Sim().ClearTranscript();
    Sim().ClearCommands();
    // Command appends its own CR, so this CR closes the open "$V" and the second CR is an empty
    // command. The transcript therefore holds "\r\r".
    EXPECT_EQ(Port().Command("\r", 1), (Lines{"$V", "KB70 Regulator v2.15"}));
    EXPECT_EQ(Sim().Transcript(), "\r\r");
    EXPECT_EQ(Sim().Commands(), Lines{"$V"});
}

class SimPacedTest : public SimTest {
protected:
    sim::SimOptions Options() const override {
        sim::SimOptions options = SimTest::Options();
        // At 10 bits per byte, 2400 baud carries 240 bytes a second.
        options.baud = 2400;  // 240 bytes a second
        return options;
    }
};

TEST_F(SimPacedTest, PacedWire_NeverDeliversFasterThanTheBaudRate) {
    // 10 register reads: echo "$R<n>?\r\n" and reply; about 150 bytes, at least 0.6 s at 2400 baud.
    std::string commands;
    for (int r = 0; r < 10; ++r) {
        commands += "$R" + std::to_string(r) + "?\r";
    }
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Port().Send(commands));
    std::size_t bytes = 0;
    // Reads 20 lines, an echo and a reply for each read. Two bytes are added per line for the CR
    // LF.
    for (int i = 0; i < 20; ++i) {
        const auto line = Port().ReadLine();
        ASSERT_TRUE(line);
        bytes += line->size() + 2;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // One millisecond of credit may go out at once; beyond that the wire rate holds.
    EXPECT_GE(elapsed, (static_cast<double>(bytes) - 1) * 10.0 / 2400.0 - 0.001) << bytes << " bytes";
}

}  // namespace
}  // namespace kb70::test
