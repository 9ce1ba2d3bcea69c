#ifndef THREADLATENCY_H
#define THREADLATENCY_H

namespace platform {

// Asks the scheduler to run the calling thread as soon as it wakes, ahead of
// threads that have been using a processor for a while. Meant for the GUI
// thread, which works in short bursts (an event, a repaint) and should not
// wait behind a worker pool busy with a batch. The thread keeps its policy,
// its nice value and its share of the processor.
//
// On Linux 6.12 and later this gives the thread a time slice shorter than the
// normal one, which lets its wake-ups preempt a thread in the middle of its
// slice; threads it starts afterwards get the normal slice again. Elsewhere,
// and for a thread that runs under another policy than the normal one (a
// batch or idle policy the user chose), nothing changes. Returns whether the
// shorter slice took effect.
bool preferPromptWakeUps();

} // namespace platform

#endif // THREADLATENCY_H
