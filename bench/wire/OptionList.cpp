#include "OptionList.h"

#include <algorithm>
#include <sstream>

namespace wirebench {

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> items;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, separator)) {
        if (!item.empty()) {
            items.push_back(item);
        }
    }
    return items;
}

bool Has(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace wirebench
