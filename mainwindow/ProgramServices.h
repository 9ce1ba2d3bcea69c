#ifndef PROGRAMSERVICES_H
#define PROGRAMSERVICES_H

class MainFrame;

// The device services of the program's start-up, after the settings, Qt's
// own translation and the application font: the SDK libraries, libcurl's
// global state and the worker pool.
void startDeviceServices();

// The program's end once the event loop has returned: the worker pool stops
// (the tasks still queued are dropped through their cancel paths, so that
// nothing waits for them) and its workers are waited for, then the main
// window goes with its pages, the SDK libraries are released, the devices
// freed, libcurl cleaned up and the language table freed.
void endProgram(MainFrame* mainFrame);

#endif // PROGRAMSERVICES_H
