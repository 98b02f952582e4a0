#include "efr32sim/gdb/stub.hpp"

namespace efr32sim::gdb {

std::string Stub::send(std::string payload) {
    last_sent_ = frame_packet(payload);
    return last_sent_;
}

std::string Stub::receive(std::string_view bytes) {
    events_.clear();
    framer_.feed(bytes, events_);
    std::string out;
    for (Received& event : events_) {
        switch (event.kind) {
            case Received::Ack:
                break;
            case Received::Nak:
                if (acks_) {
                    out += last_sent_;
                }
                break;
            case Received::Interrupt:
                interrupted_ = true;
                break;
            case Received::BadChecksum:
                if (acks_) {
                    out += '-';
                }
                break;
            case Received::Oversized:
                if (acks_) {
                    out += '+';
                }
                out += send("E01");
                break;
            case Received::Packet: {
                if (acks_) {
                    out += '+';
                }
                Outcome outcome = commands_.handle(event.payload);
                if (outcome.send_reply) {
                    out += send(std::move(outcome.reply));
                }
                if (outcome.start_no_ack) {
                    acks_ = false;
                }
                if (outcome.request) {
                    requests_.push_back(*outcome.request);
                }
                break;
            }
        }
    }
    return out;
}

std::string Stub::report_stop(const StopEvent& stop) {
    commands_.set_stop(stop);
    return send(stop_reply(stop));
}

std::string Stub::report_exit(int status) {
    static constexpr char kHex[] = "0123456789abcdef";
    return send({'W', kHex[(status >> 4) & 0xF], kHex[status & 0xF]});
}

std::optional<Request> Stub::take_request() {
    if (requests_.empty()) {
        return std::nullopt;
    }
    Request request = requests_.front();
    requests_.pop_front();
    return request;
}

bool Stub::take_interrupt() {
    bool interrupted = interrupted_;
    interrupted_ = false;
    return interrupted;
}

}  // namespace efr32sim::gdb
