// Stand-in for the head-unit platform's thread control: starts a thread that runs an object's
// run(), and names threads. Names longer than the host allows are cut to fit.
#pragma once

#include <cstddef>
#include <pthread.h>

class CWQThreadCtrl
{
  public:
    // ---- Records -------------------------------------------------------------------------------

    // Anything a thread can run.
    class IRunnable
    {
      public:
        virtual ~IRunnable();
        // The thread's body; the thread ends when it returns.
        virtual void run() = 0;
    };

    // A started thread.
    struct ThreadId
    {
        pthread_t tThread; // the host thread (valid only when bStarted)
        bool bStarted;     // FALSE when the thread could not be started
    };

    // ---- Constants -----------------------------------------------------------------------------

    // Priority meaning "the creator's scheduling, unchanged".
    static constexpr int DEFAULTPRIORITY = -1;

    // Stack size meaning "the host's default stack".
    static constexpr size_t DEFAULTSTACKSIZE = 0;

    // Smallest stack given to a thread that asks for an explicit size, in bytes.
    static constexpr size_t MINSTACKSIZE = 64 * 1024;

    // Longest thread name the host keeps, without its terminating NUL.
    static constexpr size_t MAXTHREADNAME = 15;

    // ---- Operations ----------------------------------------------------------------------------

    /**
     * Start a thread running runnable->run(). The runnable must outlive the thread.
     * @param joinable  TRUE: the caller joins the thread (pthread_join on tThread); FALSE: detached.
     * @param priority  DEFAULTPRIORITY, or a round-robin priority of the host. When the host refuses
     *                  that scheduling (no privilege), the thread runs with default scheduling and
     *                  this is said once on standard error.
     * @param stackSize DEFAULTSTACKSIZE, or bytes (raised to MINSTACKSIZE at least).
     * @return bStarted TRUE with the thread; FALSE when runnable is NULL, the priority is outside
     *         the host's round-robin range, or the host could not create the thread.
     */
    static ThreadId startThread(IRunnable* runnable, bool joinable, int priority, size_t stackSize);

    /**
     * Name a thread started by startThread and still running, or the calling thread.
     * The name is cut to MAXTHREADNAME characters.
     * @retval TRUE the name was set.
     * @retval FALSE name is NULL, the thread was never started, has ended, or the host refused.
     */
    static bool setThreadName(const ThreadId& thread, const char* name);
};
