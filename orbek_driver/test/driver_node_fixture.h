// Helpers for node-level tests of base_driver_node: recorders of its topics and log lines, and the
// simulated base it talks to.
#pragma once

#include <orbek_sim_base/sim_base.h>
#include <test_support/console_log_file.h>
#include <test_support/topic_recorder.h>
#include <test_support/wait.h>

#include <ros/ros.h>
#include <rosgraph_msgs/Log.h>

#include <string>
#include <vector>

namespace driver_test
{
using test_support::connectedPublisher;
using test_support::sleepFor;
using test_support::waitFor;
// Every message received on one topic, in arrival order.
template <typename M>
using Recorder = test_support::TopicRecorder<M>;

// Log lines of the driver under test, read from the console output its launch prefix writes to
// driverLogPath().
using LogLine = test_support::ConsoleLine;
using DriverLog = test_support::ConsoleLogFile;

// The socket the driver under test was started with, the gate file that holds the driver back until
// the test is ready, and the file the driver's console output goes to.
std::string socketPath();
void releaseDriver();
std::string driverLogPath();

// A configuration of the simulated base on socketPath() with fixed, recognisable stream values.
orbek_sim_base::SimBaseConfig simConfig();

// One stream packet carrying only the given blocks of the content.
orbek_sim_base::Bytes streamPacket(orbek_sim_base::StreamContent content, uint16_t blocks);

// Little-endian float32 bytes, as the base's packets carry them.
void appendF32(orbek_sim_base::Bytes& bytes, float value);

// asctime of localtime, as the driver prints the base's times.
std::string asctimeText(uint32_t unix_seconds);

}  // namespace driver_test
