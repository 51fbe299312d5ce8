#pragma once
// The simulated board's register file: registers 0-105 as 32-bit words, each
// with its value type, a power-on default image and a FLASH copy.
// The default image comes from the parameter set record's defaults, the
// sensor registers from each sensor's default selected calibration entry, so
// a fresh board matches a fresh document. Plain data without locking: the
// simulator guards its one bank with its own mutex.

#include <array>
#include <cstdint>

namespace kb70::sim {

inline constexpr int kBoardRegisterCount = 106;  // 0-105; 43 and 44 unknown to the program

using RegisterImage = std::array<uint32_t, kBoardRegisterCount>;

// The board's power-on image built from the record defaults.
RegisterImage DefaultRegisterImage();

class RegisterBank {
public:
    RegisterBank();  // RAM and FLASH hold the default image

    static bool Exists(int number) { return number >= 0 && number < kBoardRegisterCount; }
    // Float registers hold IEEE single bits; the rest (and 43, 44) unsigned words.
    static bool IsFloat(int number);

    // Out-of-range numbers read 0 and ignore writes.
    uint32_t Bits(int number) const;
    float Float(int number) const;
    void SetBits(int number, uint32_t bits);
    void SetFloat(int number, float value);

    uint32_t FlashBits(int number) const;
    void SaveToFlash() { flash_ = ram_; }
    void ResetFlash() { flash_ = defaults_; }
    void LoadFromFlash() { ram_ = flash_; }

private:
    RegisterImage defaults_{};
    RegisterImage ram_{};
    RegisterImage flash_{};
};

}  // namespace kb70::sim
