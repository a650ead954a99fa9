// The timer service: one channel for the application's pulse timers and one thread that receives
// their pulses and calls the listener registered for the expired timer, on that thread.
#pragma once

#include "SimpleTimer.h"
#include "marlent/CWQThreadCtrl.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace SimpleTimerService
{

// ------------------------------------------------------------------------------------------------
// Constants
// ------------------------------------------------------------------------------------------------

// Pulse code of a timer expiry; the pulse value points at a cell holding the timer's handle.
constexpr int TIMER_PULSE_CODE = 1;

// Pulse code with which stop() wakes the service thread to end it.
constexpr int STOP_PULSE_CODE = 999;

// Name of the service thread (the host keeps its first CWQThreadCtrl::MAXTHREADNAME characters).
constexpr const char* THREAD_NAME = "SimpleTimerServiceThread";

// ------------------------------------------------------------------------------------------------
// ISimpleTimerListener
// ------------------------------------------------------------------------------------------------

class ISimpleTimerListener
{
  public:
    virtual ~ISimpleTimerListener();
    // Called on the service thread when the timer of this handle expired.
    virtual void onTimerExpired(SimpleTimer::TimerHandle handle) = 0;
};

// ------------------------------------------------------------------------------------------------
// CSimpleTimerService
// ------------------------------------------------------------------------------------------------

class CSimpleTimerService : public CWQThreadCtrl::IRunnable
{
  public:
    // The service, made on first use; NULL only when memory runs out.
    static CSimpleTimerService* getInstance();

    // Destroy the service unless its thread runs; the next getInstance makes a new one.
    static void releaseInstance();

    /**
     * Make the channel and the service's own side-channel connection to it.
     * @retval TRUE both exist.
     * @retval FALSE logged "CSimpleTimerService::initChannel: initChannel failed" (no channel) or
     *               "CSimpleTimerService::initChannel: Can't attach connectionHandle to Channel: %d".
     */
    bool initChannel();

    /**
     * Register the listener of a timer, replacing the listener that handle had.
     * @retval TRUE registered.
     * @retval FALSE handle is NULL, or no memory; nothing changed.
     */
    bool addListener(SimpleTimer::TimerHandle handle, ISimpleTimerListener* listener);

    // Forget the listener of a timer, if it has one. Always TRUE.
    bool removeListener(SimpleTimer::TimerHandle handle);

    /**
     * Start the service thread, named THREAD_NAME. Does nothing when it runs already.
     * @retval TRUE the thread runs.
     * @retval FALSE logged "CSimpleTimerService::start: startThread failed".
     */
    bool start();

    /**
     * End the service thread: clear the running flag and wake the thread with a STOP_PULSE_CODE pulse;
     * from any other thread, wait until it has ended. Does nothing when no thread runs. A failed send
     * logs "CSimpleTimerService::stop: MsgSendPulse error!" (the flag stays clear).
     */
    void stop();

    // The thread's body: receive pulses and call listeners until stopped (see start()).
    void run() override;

    // TRUE between start() (or an entry into run()) and the end of run().
    bool isThreadRunning() const;

    // The channel timers are created on (-1 when it could not be made).
    int getChannelId() const { return m_iChannelId; }

    ~CSimpleTimerService() override;

  private:
    // One registration.
    struct Entry
    {
        SimpleTimer::TimerHandle hTimer; // the timer
        ISimpleTimerListener* pListener; // who hears of its expiries
    };

    // Registrations sorted by the handle's address (unsigned compare), searched by bisection.
    class ListenerMap
    {
      public:
        // Index of the handle's entry or of the position where it belongs; found tells which.
        size_t search(SimpleTimer::TimerHandle handle, bool& found) const;
        // Copy of entry index; FALSE (reported by the vector assertions) when out of range.
        bool get(size_t index, Entry& entry) const;
        // Replace the listener of entry index; FALSE when out of range.
        bool replace(size_t index, ISimpleTimerListener* listener);
        // Insert at index, growing by half the capacity; FALSE when out of range or out of memory.
        bool insert(size_t index, const Entry& entry);
        // Erase entry index; FALSE when out of range.
        bool erase(size_t index);
        size_t size() const { return m_size; }

      private:
        std::unique_ptr<Entry[]> m_entries; // storage of m_capacity entries
        size_t m_size = 0;                  // entries in use
        size_t m_capacity = 0;              // entries allocated
    };

    CSimpleTimerService();
    CSimpleTimerService(const CSimpleTimerService&) = delete;
    CSimpleTimerService& operator=(const CSimpleTimerService&) = delete;

    // The listener of a handle, or NULL.
    ISimpleTimerListener* findListener(SimpleTimer::TimerHandle handle) const;
    // Mark the thread ended and wake a waiting stop().
    void threadEnded();

    int m_iChannelId = -1;               // channel of the service's timers (-1 until made)
    int m_iConnectionId = -1;            // the service's side-channel connection (-1 until made)
    std::atomic<bool> m_bRunning{false}; // the thread's loop keeps going while set
    ListenerMap m_listeners;             // timer -> listener

    mutable std::mutex m_lock;       // guards the fields below and m_listeners
    std::condition_variable m_ended; // signalled when the thread ends
    bool m_bThreadAlive = false;     // a service thread exists
    bool m_bRunnerKnown = false;     // m_tRunner is set
    pthread_t m_tRunner{};           // the thread inside run()
};

} // namespace SimpleTimerService
