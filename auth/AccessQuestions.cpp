#include "auth/AccessQuestions.h"

AccessQuestions::AccessQuestions() : nextId(0), changes(0)
{
    for (uint32 i = 0; i < MaxOpen; ++i) {
        slots[i].used = false;
        slots[i].answer = Unanswered;
        slots[i].question.id = 0;
        slots[i].question.address[0] = '\0';
        slots[i].question.askedMs = 0;
    }
}

AccessQuestions::Slot* AccessQuestions::Find(uint32 id)
{
    for (uint32 i = 0; i < MaxOpen; ++i) {
        if (slots[i].used && slots[i].question.id == id) {
            return &slots[i];
        }
    }
    return 0;
}

AccessQuestions::Slot* AccessQuestions::OldestUnanswered()
{
    Slot* oldest = 0;
    for (uint32 i = 0; i < MaxOpen; ++i) {
        Slot* slot = &slots[i];
        // Ids grow with every question; the difference to the newest orders them across a
        // wrap.
        if (slot->used && slot->answer == Unanswered &&
            (oldest == 0 || nextId - slot->question.id > nextId - oldest->question.id)) {
            oldest = slot;
        }
    }
    return oldest;
}

uint32 AccessQuestions::Ask(const char* address, uint32 nowMs)
{
    ScopedLock guard(&lock);
    Slot* free = 0;
    for (uint32 i = 0; i < MaxOpen && free == 0; ++i) {
        if (!slots[i].used) {
            free = &slots[i];
        }
    }
    if (free == 0) {
        return 0;
    }
    ++nextId;
    if (nextId == 0) {
        ++nextId;
    }
    free->used = true;
    free->answer = Unanswered;
    free->question.id = nextId;
    free->question.askedMs = nowMs;
    uint32 length = 0;
    while (address[length] != '\0' && length + 1 < AddressSize) {
        free->question.address[length] = address[length];
        ++length;
    }
    free->question.address[length] = '\0';
    ++changes;
    return nextId;
}

AccessQuestions::Answer AccessQuestions::AnswerTo(uint32 id)
{
    ScopedLock guard(&lock);
    const Slot* slot = Find(id);
    return slot == 0 ? Rejected : slot->answer;
}

void AccessQuestions::Withdraw(uint32 id)
{
    ScopedLock guard(&lock);
    Slot* slot = Find(id);
    if (slot != 0) {
        slot->used = false;
        ++changes;
    }
}

bool AccessQuestions::Oldest(Question* question)
{
    ScopedLock guard(&lock);
    const Slot* slot = OldestUnanswered();
    if (slot == 0) {
        return false;
    }
    *question = slot->question;
    return true;
}

bool AccessQuestions::AnswerOldest(bool accept)
{
    ScopedLock guard(&lock);
    Slot* slot = OldestUnanswered();
    if (slot == 0) {
        return false;
    }
    slot->answer = accept ? Accepted : Rejected;
    ++changes;
    return true;
}

bool AccessQuestions::AnswerQuestion(uint32 id, bool accept)
{
    ScopedLock guard(&lock);
    Slot* slot = Find(id);
    if (slot == 0 || slot->answer != Unanswered) {
        return false;
    }
    slot->answer = accept ? Accepted : Rejected;
    ++changes;
    return true;
}

uint32 AccessQuestions::Changes()
{
    ScopedLock guard(&lock);
    return changes;
}
