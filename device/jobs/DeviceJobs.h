#ifndef DEVICEJOBS_H
#define DEVICEJOBS_H

class DeviceInfo;

// The one place where the device operations built in their own files are
// wired into the tasks and the event handler (DeviceJobs.cpp). An operation
// whose job is not wired yet fails soundly: failure status, session closed,
// watchers told done, so no device stays "waiting".
class DeviceJobs
{
public:
    using Job = void (*)(void*);

    // The pool job that the event handler queues once the session of the
    // operation is open (operations 2 to 8, 13 to 26, 29, 30); null for
    // operations that have none.
    static Job queuedJob(int operation, int recoveryMode);
    // Whether that job goes on the priority queue (3, 6, 13, 14).
    static bool isPriorityJob(int operation);
    // Whether a job is wired for the operation (for tests and the report).
    static bool isWired(int operation, int recoveryMode = 0);

    // The network change, run at once by its task on the worker thread (op 0).
    static void modifyNetwork(DeviceInfo* device);
    // The inline step the handler runs on the GUI thread after the session
    // opened: the one-by-one upgrade start (op 1: queues the upgrade job;
    // false when it could not).
    static bool startUpgrade(DeviceInfo* device);
    // Clean-up of the one-by-one and of the automatic upgrade on their final
    // result (right after the handler let the session go).
    static void cleanupUpgrade(DeviceInfo* device);
    static void cleanupAutoUpgrade(DeviceInfo* device);

    // The failure path of a job that is not wired: status 6, every watcher
    // told done, session closed. Runs on a worker thread.
    static void jobNotBuilt(void* device);
};

#endif // DEVICEJOBS_H
