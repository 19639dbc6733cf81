#include "TypingScreen.h"

namespace wirebench {

bool TypingScreen::Prepare(const std::string& screensDir, std::string* error)
{
    if (!frames.Load(screensDir, error)) {
        return false;
    }
    const std::string path = dir.Path() + "/screen.xrgb";
    if (!file.Create(path, frames.Frame(0))) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace wirebench
