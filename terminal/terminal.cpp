// The terminal routines. Only WriteChar and ReadChar touch USART0's data registers; everything else
// is built on them.
#include "terminal/terminal.hpp"

#include "device/efr32mg12p.hpp"
#include "device/mmio.hpp"

namespace {

using namespace efr32mg12p;

constexpr uint32_t CR = 13;
constexpr uint32_t LF = 10;

bool IsLineEnd(uint32_t c) {
    return c == CR || c == LF;
}

// USART0's byte-wide accesses: the low byte of IF (TXBL and RXDATAV are all the waits need),
// RXDATA and TXDATA. They are written out as single ldrb/strb instructions on a base address held
// in a register, because GCC follows a volatile byte load with a needless zero-extension and
// reloads the base from the literal pool, each costing a cycle between a byte's arrival and its
// echo.
template <uint32_t offset>
uint32_t LoadByte(uint32_t base) {
    uint32_t value;
    asm volatile("ldrb %0, [%1, %2]" : "=r"(value) : "r"(base), "n"(offset) : "memory");
    return value;
}

template <uint32_t offset>
void StoreByte(uint32_t base, uint32_t value) {
    asm volatile("strb %0, [%1, %2]" : : "r"(value), "r"(base), "n"(offset) : "memory");
}

// The value, in a register the compiler may not rematerialise from the literal pool.
uint32_t KeptInRegister(uint32_t value) {
    asm("" : "+r"(value));
    return value;
}

// A digit stack of characters, filled least significant digit first.
struct DecimalDigits {
    char digit[10];  // 4294967295 has ten
    uint32_t count;
};

}  // namespace

extern "C" {

void Terminal_setup() {
    SetBits32(cmu::base + cmu::HFPERCLKEN0, cmu::HFPERCLKEN0_USART0);
    SetBits32(cmu::base + cmu::HFBUSCLKEN0, cmu::HFBUSCLKEN0_GPIO);
    Write32(usart0::base + usart0::CLKDIV, usart0::CLKDIV_115200_AT_19MHZ);
    Write32(usart0::base + usart0::ROUTEPEN, usart0::ROUTEPEN_RXPEN | usart0::ROUTEPEN_TXPEN);
    // TX on PA0 driven push-pull, RX on PA1 as an input; both fields are still 0 after reset.
    SetBits32(gpio::base + gpio::PA_MODEL, gpio::MODEL_MODE0_PUSHPULL | gpio::MODEL_MODE1_INPUT);
    Write32(usart0::base + usart0::CMD, usart0::CMD_RXEN | usart0::CMD_TXEN);
    // The USART raises its RXDATAV line, but the core's interrupt controller never takes it:
    // every byte is read by polling IF.
    Write32(usart0::base + usart0::IEN, usart0::IEN_RXDATAV);
}

void WriteChar(uint32_t c) {
    while ((LoadByte<usart0::IF>(usart0::base) & usart0::IF_TXBL) == 0) {
    }
    // TXDATA takes the low 8 bits.
    StoreByte<usart0::TXDATA>(usart0::base, c);
}

uint32_t ReadChar() {
    const uint32_t usart = KeptInRegister(usart0::base);
    uint32_t flags;
    do {
        flags = LoadByte<usart0::IF>(usart);
    } while ((flags & usart0::IF_RXDATAV) == 0);
    const uint32_t c = LoadByte<usart0::RXDATA>(usart);
    if (!IsLineEnd(c)) {
        // Only the core's own writes clear TXBL, so the flags read that saw the byte arrive also
        // tell whether the echo has room; poll again only if it had none. A write into a full
        // TX buffer would be lost.
        while ((flags & usart0::IF_TXBL) == 0) {
            flags = LoadByte<usart0::IF>(usart);
        }
        StoreByte<usart0::TXDATA>(usart, c);
    }
    return c;
}

void NewLine() {
    WriteChar(CR);
    WriteChar(LF);
}

void WriteString(const char* s) {
    for (; *s != 0; ++s) {
        WriteChar(static_cast<uint8_t>(*s));
    }
}

void ReadString(char* buffer, uint32_t maxLen) {
    uint32_t i = 0;
    // The count is tested before each store, so a buffer of maxLen + 1 bytes always suffices,
    // maxLen 0 included.
    while (i != maxLen) {
        const uint32_t c = ReadChar();
        if (IsLineEnd(c)) {
            break;
        }
        buffer[i++] = static_cast<char>(c);
    }
    NewLine();
    buffer[i] = 0;
}

int32_t ReadInt() {
    constexpr uint32_t kLargest = 2147483647;
    uint32_t value = 0;
    bool negative = false;
    for (uint32_t c; !IsLineEnd(c = ReadChar());) {
        if (c == '-') {
            negative = true;
        } else if (c >= '0' && c <= '9') {
            const uint32_t digit = c - '0';
            // value * 10 + digit cannot wrap while value is at most kLargest / 10.
            if (value <= kLargest / 10 && value * 10 + digit <= kLargest) {
                value = value * 10 + digit;
            }
        }
    }
    NewLine();
    return static_cast<int32_t>(negative ? 0u - value : value);
}

uint32_t ReadHex() {
    uint32_t value = 0;
    for (uint32_t remaining = 8; remaining != 0;) {
        const uint32_t c = ReadChar();
        uint32_t digit;
        if (IsLineEnd(c)) {
            NewLine();
            return value;
        } else if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            continue;
        }
        value = value * 16 + digit;
        --remaining;
    }
    // Eight digits fill the value; the rest of the entry, LF included, is dropped up to a CR.
    while (ReadChar() != CR) {
    }
    NewLine();
    return value;
}

void WriteDec(uint32_t value) {
    DecimalDigits stack;
    stack.count = 0;
    do {
        stack.digit[stack.count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (stack.count != 0) {
        WriteChar(static_cast<uint8_t>(stack.digit[--stack.count]));
    }
}

void WriteInt(int32_t value) {
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        WriteChar('-');
        // Two's complement: -2147483648 stays 0x80000000, which reads as 2147483648 unsigned.
        magnitude = 0u - magnitude;
    }
    WriteDec(magnitude);
}

void WriteHex(uint32_t value) {
    for (int digits = 8; digits != 0; --digits) {
        value = (value << 4) | (value >> 28);
        uint32_t c = (value & 0xF) + '0';
        if (c > '9') {
            c += 'A' - '9' - 1;
        }
        WriteChar(c);
    }
}

}  // extern "C"
