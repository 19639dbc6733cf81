#ifndef VTS_AUTH_ACCESSQUESTIONS_H
#define VTS_AUTH_ACCESSQUESTIONS_H

#include "platform/CriticalSection.h"
#include "platform/Types.h"

// The questions "Allow remote access from ADDRESS?" put to the local user (-q): the handshake
// of an authenticated viewer asks and then looks for the answer on each pass of the thread
// that drives the handshakes; the user interface shows the oldest open question and answers
// it from its own thread. Nothing here waits. A question nobody answers within AnswerLimitMs
// is withdrawn by its handshake, which takes that as a rejection.
//
// Owned by the server; any thread.
class AccessQuestions {
public:
    enum {
        MaxOpen = 16,
        AnswerLimitMs = 10000,
        AddressSize = 16
    };
    enum Answer { Unanswered, Accepted, Rejected };

    struct Question {
        uint32 id;
        char address[AddressSize];
        uint32 askedMs;  // MillisecondClock value when it was asked
    };

    AccessQuestions();

    // A new open question for address at nowMs; 0 when MaxOpen are open already (the viewer
    // is then to be rejected).
    uint32 Ask(const char* address, uint32 nowMs);
    // The answer so far to question id (Rejected for one that is not there).
    Answer AnswerTo(uint32 id);
    // The asker no longer waits: the question is removed, answered or not.
    void Withdraw(uint32 id);

    // The oldest question still unanswered; false when there is none.
    bool Oldest(Question* question);
    // Answers the oldest unanswered question; false when there was none.
    bool AnswerOldest(bool accept);
    // Answers question id if it is still unanswered; false otherwise.
    bool AnswerQuestion(uint32 id, bool accept);
    // Grows whenever a question is asked or leaves, so a user interface sees that it must
    // look again.
    uint32 Changes();

private:
    AccessQuestions(const AccessQuestions&);
    AccessQuestions& operator=(const AccessQuestions&);

    struct Slot {
        Question question;
        Answer answer;
        bool used;
    };

    Slot* Find(uint32 id);
    Slot* OldestUnanswered();

    CriticalSection lock;
    Slot slots[MaxOpen];
    uint32 nextId;
    uint32 changes;
};

#endif
