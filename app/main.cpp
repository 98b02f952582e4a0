// radix: asks for a number and a base, both in decimal, and writes the number in that base, for
// ever.
#include <cstdint>

#include "terminal/terminal.hpp"

extern "C" const char prompt1[] = "Enter number: ";
extern "C" const char prompt2[] = "Enter base: ";

namespace {

// The character for digit d: "0" to "9", then "A" to "Z" and on in character-code order. The
// test reads d + 48 as signed, so a digit of 2147483600 or more gets no offset.
uint8_t DigitCharacter(uint32_t d) {
    uint32_t c = d + '0';
    if (static_cast<int32_t>(c) > '9') {
        c += 'A' - '9' - 1;
    }
    // Only these low 8 bits reach the line.
    return static_cast<uint8_t>(c);
}

// Writes number in base, most significant digit first. A base below 2 writes the whole number
// as one digit, as a division by 0 on the core would: the quotient 0 ends the loop at once.
void WriteInBase(uint32_t number, uint32_t base) {
    uint8_t digits[32];  // a 32-bit number in base 2 has 32 digits
    uint32_t count = 0;
    do {
        const uint32_t quotient = base >= 2 ? number / base : 0;
        digits[count++] = DigitCharacter(number - quotient * base);
        number = quotient;
    } while (number != 0);
    while (count != 0) {
        WriteChar(digits[--count]);
    }
}

}  // namespace

int main() {
    Terminal_setup();
    for (;;) {
        WriteString(prompt1);
        const uint32_t number = static_cast<uint32_t>(ReadInt());
        WriteString(prompt2);
        const uint32_t base = static_cast<uint32_t>(ReadInt());
        WriteInBase(number, base);
        NewLine();
        NewLine();
    }
}
