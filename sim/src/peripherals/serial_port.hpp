// The chip's end of the serial line, as the terminal meets it: bytes go onto the wire at the
// terminal's own baud, and the terminal asks whether the receiver is ready for the next key.
#pragma once

#include <cstddef>
#include <cstdint>

namespace efr32sim {

class SerialPort {
  public:
    // Brings the line and the receiver up to virtual time now.
    virtual void catch_up(uint64_t now) = 0;
    // One frame onto the wire, as soon as the line is free at or after `earliest`.
    virtual void send(uint8_t byte, uint64_t earliest) = 0;
    // Nothing on the wire after now, and no frame being received.
    virtual bool line_idle(uint64_t now) const = 0;
    // Frames on the wire that have not ended by now.
    virtual size_t frames_on_line(uint64_t now) const = 0;
    // The receiver holds nothing and the line is idle: a typed key may go on the line.
    virtual bool ready_for_input(uint64_t now) const = 0;
    // When the port last changed state by itself or by a read (not counting register writes).
    virtual uint64_t last_event() const = 0;
    virtual void set_terminal_baud(uint32_t baud) = 0;
    // The baud its clock divider gives at HFPERCLK; 0 while the divider is not set.
    virtual double baud() const = 0;

  protected:
    ~SerialPort() = default;
};

}  // namespace efr32sim
