#pragma once

// The files of the OutputFiles not yet renamed over their targets or discarded, kept where a signal handler (or a
// console control handler) may read them: fixed slots in static storage, no allocation, no lock; only atomics
// that are lock-free.

#include <atomic>
#include <cstddef>

namespace quorvix::fs {

/// A list of the names of the temporaries that are open, of characters \p Char (the system's own for a path).
template <typename Char> class OpenTemporaries {
public:
    static constexpr std::size_t kSlots = 64;
    static constexpr std::size_t kLength = 4096; ///< characters a name may have, its terminating NUL included

    /// The creation of a temporary under way while it lives, unless removeAll has begun: then none may be made.
    class Creation {
    public:
        explicit Creation(OpenTemporaries& list) noexcept : m_list(list) {
            m_list.m_creating.fetch_add(1);
            m_allowed = !m_list.m_removing.load();
        }
        ~Creation() { m_list.m_creating.fetch_sub(1); }
        Creation(const Creation&) = delete;
        Creation& operator=(const Creation&) = delete;
        Creation(Creation&&) = delete;
        Creation& operator=(Creation&&) = delete;
        /// False when the process is being interrupted and no temporary may be made.
        [[nodiscard]] bool allowed() const noexcept { return m_allowed; }

    private:
        OpenTemporaries& m_list;
        bool m_allowed = false;
    };

    /// Lists \p name (\p length characters, no NUL among them) while a Creation is allowed: its slot, or -1 when
    /// every slot is taken or the name is too long.
    int add(const Char* name, std::size_t length) noexcept {
        if (length >= kLength) {
            return -1;
        }
        for (std::size_t i = 0; i < kSlots; ++i) {
            Slot& slot = m_slots[i];
            int expected = kFree;
            if (slot.state.compare_exchange_strong(expected, kFilling)) {
                for (std::size_t k = 0; k < length; ++k) {
                    slot.name[k] = name[k];
                }
                slot.name[length] = Char{};
                slot.state.store(kListed);
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    /// Takes the name in \p slot (from add; -1 for none) off the list, once its file is renamed or removed.
    void drop(int slot) noexcept {
        if (slot >= 0 && static_cast<std::size_t>(slot) < kSlots) {
            m_slots[static_cast<std::size_t>(slot)].state.store(kFree);
        }
    }

    /// Calls \p remove with every name listed, once no creation is under way and none can begin: async-signal-safe
    /// when \p remove is. A creation under way on the thread that calls this would never end, so the creating
    /// thread must keep the interruption away meanwhile (POSIX: the signals blocked).
    template <typename Remove> void removeAll(Remove remove) noexcept {
        m_removing.store(true);
        while (m_creating.load() != 0) {
            // A creation on another thread finishes with a single system call.
        }
        for (Slot& slot : m_slots) {
            if (slot.state.load() == kListed) {
                remove(slot.name);
            }
        }
    }

private:
    static constexpr int kFree = 0;
    static constexpr int kFilling = 1;
    static constexpr int kListed = 2;

    struct Slot {
        std::atomic<int> state{kFree};
        Char name[kLength]{};
    };
    static_assert(std::atomic<int>::is_always_lock_free);
    static_assert(std::atomic<bool>::is_always_lock_free);

    Slot m_slots[kSlots];
    std::atomic<int> m_creating{0};
    std::atomic<bool> m_removing{false};
};

} // namespace quorvix::fs
