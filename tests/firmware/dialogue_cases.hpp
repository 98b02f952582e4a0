// The dialogue cases of dialogue_cases.txt, the table that scripts/board-test also runs over a
// serial line, as rows for a parameterised test.
#pragma once

#include <string>
#include <vector>

#include "test_cases.hpp"

namespace radix_test {

// How the terminal sends the typed bytes.
enum class Pace {
    Typed,   // one byte each time the firmware waits for one (a person at the keyboard)
    Pasted,  // back to back at 115 200 baud
};

struct DialogueCase : test_cases::Named {
    std::string typed;
    std::string after_first_prompt;  // every byte on the line after the first "Enter number: "
    Pace pace = Pace::Typed;
};

// Every case of dialogue_cases.txt, in its order, read once. A line that is not a case, a comment
// or empty throws, with the file and line in the message: a table that cannot be read has no
// tests to list.
const std::vector<DialogueCase>& dialogue_cases();

}  // namespace radix_test
