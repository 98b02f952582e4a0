// The serial terminal on USART0 (115 200 baud, 8N1, TX on PA0, RX on PA1) and the routines that
// write and read characters, strings and numbers there. Every routine keeps its plain C name, so
// a debugger, the map file or a caller written in another language finds it as written here.
#pragma once

#include <cstdint>

extern "C" {

// Opens the port: clocks, baud, pins, receiver and transmitter. Once, after the clock set-up at
// reset.
void Terminal_setup();

// Sends the low 8 bits of c, once the transmitter has room.
void WriteChar(uint32_t c);
// Waits for a byte and returns it (0 to 255); echoes it unless it is CR or LF.
uint32_t ReadChar();
// Sends CR then LF.
void NewLine();
// Sends every byte of the NUL-ended string s, without the NUL.
void WriteString(const char* s);

// Reads up to maxLen bytes or to a CR or LF into buffer, which must hold maxLen + 1 bytes, and
// ends the text with a NUL. Ends the line on the terminal.
void ReadString(char* buffer, uint32_t maxLen);
// Reads a signed decimal number: a "-" anywhere makes it negative, other non-digits are dropped,
// and a digit that would take the value past 2147483647 is dropped.
int32_t ReadInt();
// Reads up to eight hexadecimal digits, other bytes dropped; after the eighth digit only CR ends
// the entry.
uint32_t ReadHex();

// Sends value in unsigned decimal.
void WriteDec(uint32_t value);
// Sends value in signed decimal.
void WriteInt(int32_t value);
// Sends value as eight hexadecimal digits, leading zeros included.
void WriteHex(uint32_t value);

}  // extern "C"
