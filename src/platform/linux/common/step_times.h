// How long each step of one piece of work took, told in one line ("checks 0.05 s,
// NetworkManager 0.41 s"), so the journal shows where a slow start spent its time.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace qm::lnx {

class StepTimes {
public:
    StepTimes() : begin_(Clock::now()), last_(begin_) {}

    // Ends the step running now, under `name`.
    void Mark(std::string_view name) {
        const Clock::time_point now = Clock::now();
        Append(name, now - last_);
        last_ = now;
    }
    // The steps so far and, past one, their sum: "checks 0.05 s, hostapd 1.20 s; 1.25 s in all".
    std::string Text() const {
        return count_ > 1 ? steps_ + "; " + Seconds(last_ - begin_) + " in all" : steps_;
    }

private:
    using Clock = std::chrono::steady_clock;

    static std::string Seconds(Clock::duration d) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f s", std::chrono::duration<double>(d).count());
        return text;
    }
    void Append(std::string_view name, Clock::duration d) {
        if (!steps_.empty()) {
            steps_ += ", ";
        }
        steps_.append(name);
        steps_ += " " + Seconds(d);
        ++count_;
    }

    Clock::time_point begin_;
    Clock::time_point last_;
    std::string steps_;
    int count_ = 0;
};

}  // namespace qm::lnx
