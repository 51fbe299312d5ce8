// The board's power-on register image, built from the parameter set record:
// field registers take the record defaults, sensor registers the values the
// PC would send for each sensor's default selected entry.

#include <bit>

#include "params/record.h"
#include "params/registers.h"
#include "params/sensor_model.h"
#include "sim/register_bank.h"

namespace kb70::sim {

RegisterImage DefaultRegisterImage() {
    RegisterImage image{};
    const VHFile1 record;  // constructed with its defaults

    for (const RegisterInfo& info : RegisterTable()) {
        if (const auto bits = GetRegisterBits(record, info.Number)) {
            image[static_cast<std::size_t>(info.Number)] = *bits;
        }
    }

    for (int sensor = 1; sensor <= kSensorCount; ++sensor) {
        const SensorEntryLong entry = SelectedEntryLong(record, sensor);
        const SensorRegisterSet regs = SensorRegisters(sensor);
        image[static_cast<std::size_t>(regs.Gain)] = std::bit_cast<uint32_t>(entry.Gain);
        image[static_cast<std::size_t>(regs.Offset)] = std::bit_cast<uint32_t>(entry.Offset);
        image[static_cast<std::size_t>(regs.Mode)] = entry.Mode | (sensor == 1 ? kSensorModeSent : 0u);
        const CoefficientBlock block = SensorCoefficientBlock(entry);
        const auto numbers = regs.Block();
        for (std::size_t i = 0; i < block.size(); ++i) {
            image[static_cast<std::size_t>(numbers[i])] = std::bit_cast<uint32_t>(block[i]);
        }
    }
    return image;
}

}  // namespace kb70::sim
