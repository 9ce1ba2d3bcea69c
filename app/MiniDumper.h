#ifndef MINIDUMPER_H
#define MINIDUMPER_H

// Writes a crash dump when the process fails. One object lives on main's
// stack for the whole run; while it exists, a fatal signal on any thread
// writes "<program folder>/<program name>_YYYY_MM_DD_hh_mm_ss.dmp" (a text
// report: signal, faulting thread, backtrace) and ends the process with a
// non-zero exit code. After it is destroyed a failure takes its default course.
class MiniDumper
{
public:
    // debugOutput: report the handler's own failures on standard error.
    // The second argument is kept for the call's shape and not used.
    MiniDumper(bool debugOutput, int unused);
    ~MiniDumper();

    // Folder (with its trailing slash) and name part of the dump file.
    static const char* ProgramFolder();
    static const char* ProgramName();

private:
    MiniDumper(const MiniDumper&) = delete;
    MiniDumper& operator=(const MiniDumper&) = delete;
};

#endif // MINIDUMPER_H
