#ifndef VTS_PLATFORM_ATOMICFLAG_H
#define VTS_PLATFORM_ATOMICFLAG_H

// A boolean that one thread writes and others read without a lock. No ordering with other
// data is promised.
class AtomicFlag {
public:
    explicit AtomicFlag(bool initial = false);
    bool Get() const;
    void Set(bool value);

private:
    AtomicFlag(const AtomicFlag&);
    AtomicFlag& operator=(const AtomicFlag&);

    volatile long value;
};

#endif
