/*
 * Keeps three register images: the power-on defaults, the live RAM that commands read and write,
 * and the FLASH copy that SaveToFlash, ResetFlash and LoadFromFlash exchange with them.
 */
#include "sim/register_bank.h"

#include <bit>

#include "params/registers.h"

namespace kb70::sim {

// Members initialize in declaration order with defaults_ first, so ram_ and flash_ copy an image
// that is already built.
RegisterBank::RegisterBank() : defaults_(DefaultRegisterImage()), ram_(defaults_), flash_(defaults_) {}

bool RegisterBank::IsFloat(int number) {
    const RegisterInfo* info = FindRegister(number);
    return info != nullptr && info->IsFloat();
}

uint32_t RegisterBank::Bits(int number) const { return Exists(number) ? ram_[static_cast<std::size_t>(number)] : 0; }

float RegisterBank::Float(int number) const { return std::bit_cast<float>(Bits(number)); }

void RegisterBank::SetBits(int number, uint32_t bits) {
    if (Exists(number)) {
        ram_[static_cast<std::size_t>(number)] = bits;
    }
}

void RegisterBank::SetFloat(int number, float value) { SetBits(number, std::bit_cast<uint32_t>(value)); }

uint32_t RegisterBank::FlashBits(int number) const {
    return Exists(number) ? flash_[static_cast<std::size_t>(number)] : 0;
}

}  // namespace kb70::sim
