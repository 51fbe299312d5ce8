#include "firmware/intel_hex.h"

#include <array>
#include <cstdio>
#include <memory>

#include <QFile>

namespace kb70 {

namespace {

// Lines of an open file, read from the disk on every pass.
class FileSource final : public HexLineSource {
public:
    explicit FileSource(std::FILE* file) : file_(file) {}

    std::optional<HexLine> NextLine() override {
        std::FILE* f = file_.get();
        // A line longer than kHexMaxLine is cut; of the rest only whether it
        // held anything but blanks is kept.
        std::size_t kept = 0;
        bool any = false;
        bool cut = false;
        bool cutChars = false;
        for (int c = std::getc(f); c != EOF; c = std::getc(f)) {
            any = true;
            if (c == '\n') {
                break;
            }
            if (kept < line_.size()) {
                line_[kept++] = static_cast<char>(c);
            } else {
                cut = true;
                cutChars = cutChars || (c != ' ' && c != '\t' && c != '\r');
            }
        }
        if (!any) {
            return std::nullopt;
        }
        if (cut) {
            return HexLine{std::string_view(line_.data(), kept), cutChars};
        }
        return CutHexLine(std::string_view(line_.data(), kept));
    }

    void Rewind() override {
        // Drop what the stream has buffered so the next read comes from the disk:
        // the file may have been rewritten in place since it was opened (POSIX
        // fflush on a seekable input stream), and a rewind inside the buffer
        // would otherwise read the old text.
        std::fflush(file_.get());
        std::rewind(file_.get());
    }

private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
    std::array<char, kHexMaxLine> line_{};
};

}  // namespace

bool CIntexFile::Open(const QString& path) {
    Close();
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (file == nullptr) {
        return false;
    }
    Attach(std::make_unique<FileSource>(file));
    return true;
}

}  // namespace kb70
