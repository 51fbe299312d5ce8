// fuzz_make_seeds CORPUS_DIR: writes the seed corpora of the fuzz targets into
// CORPUS_DIR/<target>/ with the program's own writers (the simulator's
// runtime lines and command set, the document writer, CIniFile) and, for the
// HEX reader, with objcopy. The corpora in the tree were made by it; run it
// again after a format change. Existing files of the same name are replaced.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/ini_file.h"
#include "params/archive.h"
#include "params/channels.h"
#include "params/legacy_file.h"
#include "params/record.h"
#include "params/registers.h"
#include "params/vh_file.h"
#include "sim/board.h"
#include "sim/bootloader.h"
#include "sim/regulator_commands.h"
#include "sim/runtime_lines.h"

namespace kb70 {
namespace {

namespace fs = std::filesystem;

void Put(const fs::path& folder, const std::string& name, std::string_view bytes) {
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
        std::exit(1);
    }
}

std::string AsString(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Settings byte of the runtime target, then lines.
void RuntimeSeeds(const fs::path& folder) {
    sim::Board board{sim::PlantOptions{}};
    board.registers.SetBits(reg::RegFlags, kRegulatorPID | kRegAutostart);
    std::vector<sim::RuntimeSample> samples;
    for (int i = 0; i < 60; ++i) {
        const sim::RuntimeSample sample = board.model.Step(board.registers);
        if (i % 5 == 0) {
            samples.push_back(sample);  // a dozen lines: a seed stays below the target's input size
        }
    }
    board.model.SetInjectedErrorBits(0x8009000B);
    samples.push_back(board.model.Step(board.registers));

    std::string form7(1, '\x00');
    std::string form6(1, '\x03');  // Fahrenheit, service mode
    for (const auto& s : samples) {
        form7 += sim::FormatForm7(s, 25) + "\r";
        form6 += sim::FormatForm6(s) + "\r";
    }
    Put(folder, "form7-stream", form7);
    Put(folder, "form6-stream", form6);
    Put(folder, "form7-27-and-28-values",
        std::string("\x05", 1) + sim::FormatForm7(samples.back(), 27) + "\r" + sim::FormatForm7(samples.back(), 28));
    std::string garbled = std::string("\x00", 1);
    for (unsigned kind = 0; kind < 4; ++kind) {
        garbled += sim::GarbleRuntimeLine(sim::FormatForm7(samples[kind], 25), kind) + "\r";
        garbled += sim::GarbleRuntimeLine(sim::FormatForm6(samples[kind]), kind) + "\r";
    }
    Put(folder, "garbled", garbled);
}

void DocumentSeeds(const fs::path& folder) {
    const VHFile1 defaults;
    const ChannelTable channels;
    ArchiveWriter fresh;
    WriteArchive(fresh, defaults, channels);
    Put(folder, "new-document.vh", AsString(fresh.Bytes()));

    VHFile1 distinct = test::DistinctRecord();
    distinct.Comment =
        "Bench \xC2\xB0"
        "C\r\nsecond line";
    distinct.Sensor1.Entries[0].Name.Set(std::string(255, 'n'));
    ArchiveWriter full;
    WriteArchive(full, distinct, test::DistinctChannels());
    Put(folder, "distinct-values.vh", AsString(full.Bytes()));

    for (uint16_t version : {6, 7, 8}) {
        test::BuildOptions options;
        options.Version = version;
        Put(folder, "version-" + std::to_string(version) + ".vh",
            AsString(test::BuildVhFile(test::DistinctRecord(), test::DistinctChannels(), options)));
    }
    test::BuildOptions wide;
    wide.Comment = test::Bytes{0xFF, 0xFE, 0xFF, 3, 'a', 0, 0xAC, 0x20, 'z', 0};  // 16-bit form
    wide.ChannelBlock = test::ChannelBlockBytes(channels, "RuntimeData_v1", 25);
    wide.Trailing = {1, 2, 3};
    Put(folder, "wide-comment-25-channels.vh", AsString(test::BuildVhFile(defaults, channels, wide)));
}

void IniSeeds(const fs::path& folder) {
    // The file start-up creates, and one with every reading quirk.
    CIniFile ini;
    ini.WriteText("Program", "Name", "ZO_Zivareriz", true);
    ini.WriteText("Sensor0", "Name", "empty", true);
    ini.WriteInt("Sensor0", "SensorMode", 0, true);
    ini.WriteInt("Sensor0", "PotGain", 0, true);
    ini.WriteInt("Sensor0", "PotOffset", 0, true);
    ini.WriteReal("Sensor0", "Data0", 0, true);
    ini.WriteReal("Sensor0", "Data1", 0, true);
    Put(folder, "vh_setup.ini", ini.SaveText());

    ini.WriteText("Sensor0", "Name", "PT1000 \r", true);
    ini.WriteReal("Sensor0", "Data0", 3.9083e-3, true);
    ini.WriteInt("Sensor0", "PotGain", -12, true);
    Put(folder, "sensor-with-cr.ini",
        ini.SaveText() + "[[Sensor1]]\r\nSensorMode = 3\r\n [x]\njunk\n=v\nk=a=b\n[S]\nk=12abc\n[Sensor0]\nName=");
    // The last line asks the target to write Sensor0/Name = new.
    Put(folder, "write-request.ini", ini.SaveText() + std::string("Sensor0\0Name\0new", 16));
}

void CommandSeeds(const fs::path& folder) {
    // What the program sends: connect and stream, a register transfer, the
    // control commands, a firmware download through the bootloader.
    Put(folder, "connect-and-stream", "$A\r$v\r$V\r$A7\r$A\r$A6\r$S\r$SC\r");
    Put(folder, "transfer", "$A\r$v\r$RN0=41C80000\r$R13=128\r$R0=25.5\r$R0?\r$RN0?\r$R13?\r$R999?\r$RW\r$RC\r");
    Put(folder, "control", "$Q\r$W\r$BC\r$RW\r$RC\r$X\r");
    Put(folder, "bootloader", "$B\r\ni\n\ra000300\n\rp0102030405060708090A0B0C0D0E0F10\n\rp0102\n\rd01\n\rg\n\r");
}

// The simulator's replies to the commands the program reads replies of.
void ReplySeeds(const fs::path& folder) {
    sim::Board board{sim::PlantOptions{}};
    board.bootloader.flash.assign(0x1000, 0xFF);
    sim::RegulatorCommands regulator;
    sim::BootloaderCommands bootloader;
    auto put = [&](const std::string& name, sim::ModeHandler& handler, std::string_view command,
                   sim::LineEnd end = sim::LineEnd::Cr) {
        std::string text;
        for (const std::string& line : handler.HandleLine(command, end, board)) {
            text += line + "\n";
        }
        Put(folder, name, text);
    };
    put("version", regulator, "$V");
    put("long-version", regulator, "$v");
    put("register-real", regulator, "$R0?");
    put("register-ieee", regulator, "$RN0?");
    put("register-unsigned", regulator, "$R13?");
    put("status", regulator, "$S");
    put("unknown", regulator, "$R999?");
    put("bootloader-banner", bootloader, "$B");
    put("board-id", bootloader, "i", sim::LineEnd::LfCr);
    put("address", bootloader, "a000300", sim::LineEnd::LfCr);
    put("data-address", bootloader, "p0102030405060708", sim::LineEnd::LfCr);
    Put(folder, "read-data", "000300:1 2 3 4 5 6 7 8\n");
}

// objcopy's Intel HEX of small images: at 0x300, across 64 KiB (an address
// extension record), and in the configuration area (type 04 with 0x30).
void HexSeeds(const fs::path& folder) {
    const fs::path work = fs::temp_directory_path() / "kb70-hex-seeds";
    fs::create_directories(work);
    std::string image(0x120, '\0');
    for (std::size_t a = 0; a < image.size(); ++a) {
        image[a] = static_cast<char>((a * 7 + (a >> 4)) & 0xFF);
    }
    Put(work, "small.bin", image);
    const std::string base = "cd '" + work.string() + "' && objcopy -I binary -O ihex ";
    const int failed = std::system((base + "--change-addresses 0xFFC0 small.bin image.hex && " + base +
                                    "--change-addresses 0x300 small.bin small.hex && " + base +
                                    "--change-addresses 0x300000 --set-start 0 small.bin config.hex")
                                       .c_str());
    if (failed != 0) {
        std::fprintf(stderr, "objcopy failed\n");
        std::exit(1);
    }
    fs::create_directories(folder);
    fs::copy_file(work / "image.hex", folder / "objcopy-above-64k.hex", fs::copy_options::overwrite_existing);
    fs::copy_file(work / "small.hex", folder / "objcopy-at-0x300.hex", fs::copy_options::overwrite_existing);
    fs::copy_file(work / "config.hex", folder / "objcopy-config.hex", fs::copy_options::overwrite_existing);
    fs::remove_all(work);
    Put(folder, "edge-lines.hex",
        ":10030000000102030405060708090A0B0C0D0E0F75 ; note\r\n:0103000000FC\n:02000004003FBB\n:00000001FF\n");
}

// The broker bridge's requests as the README shows them, behind the byte
// that picks the topic (0 get, 1 set, 2 control; 4 added: service mode).
void BridgeRequestSeeds(const fs::path& folder) {
    Put(folder, "get", std::string(1, '\0') + R"({"id":"42","registers":["SetPoint","RegFlags",13]})");
    Put(folder, "set", std::string(1, '\1') + R"({"id":"43","set":{"SetPoint":18.5,"Fan1Mode":"0x21"}})");
    Put(folder, "set-service", std::string(1, '\5') + R"({"id":7,"set":{"RegFlags":256,"VintOver":1}})");
    Put(folder, "set-refused", std::string(1, '\1') + R"({"id":"44","set":{"SetPoint":999}})");
    Put(folder, "control", std::string(1, '\2') + R"({"id":"45","command":"stop"})");
}

}  // namespace
}  // namespace kb70

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds CORPUS_DIR\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    kb70::RuntimeSeeds(root / "runtime_line");
    kb70::DocumentSeeds(root / "vh_file");
    kb70::IniSeeds(root / "ini_file");
    kb70::CommandSeeds(root / "sim_commands");
    kb70::ReplySeeds(root / "replies");
    kb70::HexSeeds(root / "intel_hex");
    kb70::BridgeRequestSeeds(root / "bridge_request");
    return 0;
}
