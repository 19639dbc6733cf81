#ifndef VTS_BENCH_WIRE_OPTIONLIST_H
#define VTS_BENCH_WIRE_OPTIONLIST_H

// Command-line options that hold a list: "typing,jump", or words apart by spaces.
#include <string>
#include <vector>

namespace wirebench {

// The items of text between separators; empty ones are dropped.
std::vector<std::string> Split(const std::string& text, char separator = ',');
bool Has(const std::vector<std::string>& list, const std::string& item);

}  // namespace wirebench

#endif
