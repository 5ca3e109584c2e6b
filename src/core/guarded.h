#pragma once
// A value that can only be reached while its mutex is held. Keeps the lock and
// the data it protects in one place, so no caller can read the data unlocked.

#include <mutex>
#include <utility>

namespace orven {

template<class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value)
        : m_value(std::move(value))
    {
    }

    class Guard {
    public:
        explicit Guard(Guarded& owner)
            : m_lock(owner.m_mutex)
            , m_value(&owner.m_value)
        {
        }
        T* operator->() { return m_value; }
        T& operator*() { return *m_value; }

    private:
        std::unique_lock<std::mutex> m_lock;
        T* m_value;
    };

    // Blocks until the lock is free; the guard unlocks when it goes away.
    Guard lock() { return Guard(*this); }

private:
    std::mutex m_mutex;
    T m_value {};
};

} // namespace orven
