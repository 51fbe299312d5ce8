/*
 * Saves and loads the channel table as a tagged block: a tag string, a record count, then for each
 * channel Min, Max and an enabled byte. Loading reads into a copy and commits it only when every
 * record was read, so a damaged stream leaves the table unchanged.
 */
#include "params/channels.h"

#include "params/archive.h"

namespace kb70 {
namespace {
constexpr std::size_t kChannelRecordBytes = 9;  // float Min, float Max, byte enabled
}

void ChannelTable::ResetChannels() {
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        channels_[i] = {kChannelInfo[i].DefaultEnabled, kChannelDefaultMin, kChannelDefaultMax};
    }
}

void ChannelTable::SaveChannels(ArchiveWriter& out) const {
    out.String(kChannelBlockTag);
    out.I32(kChannelCount);
    for (const ChannelSetting& c : channels_) {
        out.Float(c.Min);
        out.Float(c.Max);
        out.Byte(c.Enabled ? 1 : 0);
    }
}

ChannelLoadResult ChannelTable::LoadChannels(ArchiveReader& in) {
    const std::string tag = in.String();
    if (in.Failed()) {
        return ChannelLoadResult::Failed;
    }
    if (tag != kChannelBlockTag) {
        return ChannelLoadResult::WrongTag;
    }

    const int32_t count = in.I32();
    if (in.Failed()) {
        return ChannelLoadResult::Failed;
    }
    if (count <= 0) {
        return ChannelLoadResult::Loaded;  // nothing announced, nothing changed
    }

    const auto n = static_cast<std::size_t>(count);
    // The remaining bytes are divided rather than the count multiplied, so a huge count cannot
    // overflow. For example, 90 bytes left allow at most 10 records.
    if (n > in.Remaining() / kChannelRecordBytes) {
        in.Fail();  // more records announced than the stream holds
        return ChannelLoadResult::Failed;
    }
    if (count > kChannelCount) {  // 20 or more: read and drop every record
        in.Skip(n * kChannelRecordBytes);
        return in.Failed() ? ChannelLoadResult::Failed : ChannelLoadResult::Dropped;
    }
    // Because reading starts from the current values, a shorter block of, say, 5 records changes
    // only the first five channels.
    std::array<ChannelSetting, kChannelCount> read = channels_;
    for (std::size_t i = 0; i < n; ++i) {
        read[i].Min = in.Float();
        read[i].Max = in.Float();
        read[i].Enabled = in.Byte() != 0;
    }
    if (in.Failed()) {
        return ChannelLoadResult::Failed;
    }
    channels_ = read;
    return ChannelLoadResult::Loaded;
}

}  // namespace kb70
