#include "platform/PasswordNotice.h"

// The host has no platform component that watches the password.
void NotifyPasswordWritten() {}
