/*
 * Tests the audio operations of ZI3DeviceSession against the simulated controller. Covered are
 * argument limits, refusal on the USB event thread, and the timing capture that must succeed
 * before playback. Also covered are the sample content of tone and latency playback, failed and
 * stalled full-duplex transfers, meter batching, bad transaction ranges, and unplugging
 * mid-capture. Capture runs on endpoint 0x82 and playback on 0x06. A full-duplex probe captures
 * for timing, then plays while capturing, then captures 256 transactions to verify. Table tests
 * that need a fresh device per row build their own AudioRig instead of using the fixture's.
 */
#include "Audio/ZI3Alignment2AudioDecoder.h"
#include "Audio/ZI3LatencyDetector.h"
#include "Audio/ZI3LatencySignal.h"
#include "Audio/ZI3ToneDetector.h"
#include "AudioMemoryTestSupport.h"
#include "AudioSessionHarness.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using namespace audiotest;
using namespace std::chrono_literals;

// A logger that drops every line, for calls whose log output is not checked.
const auto quiet = [](const std::string&) {};

TEST_F(AudioSessionTest, ArgumentLimitsAreCheckedBeforeAnyUSBTraffic) {
    struct Case {
        const char* shows;
        std::function<void()> call;
        std::string failure;
    };
    // NaN fails every comparison, so these rows check that the range tests reject it instead of
    // letting it through.
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    const auto meter = [&](double duration, std::int64_t batch) {
        // duration and batch are copied into the returned call because meter's own parameters are
        // gone by the time the table runs it.
        return [&, duration, batch] {
            session.meterAudioCapture(
                duration, batch, HexLogging::off, quiet, [](auto&&...) {}, [](auto&&) {});
        };
    };
    const auto duplex = [&](double duration, std::int64_t batch, std::int64_t depth) {
        return [&, duration, batch, depth] {
            session.probeContinuousSilentDuplex(duration, batch, depth, HexLogging::off, quiet);
        };
    };
    const std::string meterDuration = "Audio meter duration must be in 0...60 seconds";
    const std::string duplexDuration = "Continuous full-duplex duration must be in 1...60 seconds";
    const std::string duplexBatch = "Continuous batch size must be a multiple of 8 in 8...256 transactions";
    const std::string duplexDepth = "Continuous queue depth must be in 2...64 batches";
    // Limits by operation: capture, meter batch and playback counts are 1...1024. Meter duration
    // must be above 0 and at most 60 s. A native run is 1...10 s. A duplex run is 1...60 s, with a
    // batch that is a multiple of 8 from 8 to 256 (12 and 264 fail) and a depth of 2...64. A meter
    // call with two bad arguments reports the duration.
    const std::vector<Case> cases = {
        {"capture of 0", [&] { session.probeAudioCapture(0, HexLogging::off, quiet); },
         "Audio probe transaction count must be in 1...1024"},
        {"capture of 1025", [&] { session.probeAudioCapture(1025, HexLogging::off, quiet); },
         "Audio probe transaction count must be in 1...1024"},
        {"meter of 0 s", meter(0.0, 8), meterDuration},
        {"meter of -1 s", meter(-1.0, 8), meterDuration},
        {"meter of NaN s", meter(notANumber, 8), meterDuration},
        {"meter of 60.5 s", meter(60.5, 8), meterDuration},
        {"meter of 0 s and batch 0: duration first", meter(0.0, 0), meterDuration},
        {"meter batch of 0", meter(1.0, 0), "Audio meter batch size must be in 1...1024 transactions"},
        {"meter batch of 1025", meter(1.0, 1025), "Audio meter batch size must be in 1...1024 transactions"},
        {"silent playback of 0", [&] { session.probeSilentPlayback(0, HexLogging::off, quiet); },
         "Playback transaction count must be in 1...1024"},
        {"tone playback of 1025", [&] { session.probeTonePlayback(1, 1025, HexLogging::off, quiet); },
         "Playback transaction count must be in 1...1024"},
        {"tone loopback of 0", [&] { session.probeToneLoopback(1, 0, HexLogging::off, quiet); },
         "Full-duplex transaction count must be in 1...1024"},
        {"native run of 0 s", [&] { session.probeNativeSilentDuplex(0); },
         "Native probe duration must be in 1...10 seconds"},
        {"native run of 11 s", [&] { session.probeNativeSilentDuplex(11); },
         "Native probe duration must be in 1...10 seconds"},
        {"duplex of 0.5 s", duplex(0.5, 256, 64), duplexDuration},
        {"duplex of NaN s", duplex(notANumber, 256, 64), duplexDuration},
        {"duplex of 61 s", duplex(61.0, 256, 64), duplexDuration},
        {"duplex batch of 12", duplex(1.0, 12, 64), duplexBatch},
        {"duplex batch of 0", duplex(1.0, 0, 64), duplexBatch},
        {"duplex batch of 264", duplex(1.0, 264, 64), duplexBatch},
        {"duplex depth of 1", duplex(1.0, 256, 1), duplexDepth},
        {"duplex depth of 65", duplex(1.0, 256, 65), duplexDepth},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(failureOf(row.call), row.failure) << row.shows;
    }
    // After every rejected call, no command was written and neither endpoint 0x81 nor the capture
    // pipe was opened.
    EXPECT_TRUE(controller.commandsWritten().empty());
    EXPECT_EQ(controller.openCount(0x81), 0u);
    EXPECT_EQ(controller.openCount(0x82), 0u);
}

// Every audio operation waits for completions of the event thread, so there it would wait for
// itself: each refuses at once, in every build, without touching the controller. They are called
// from a completion of a capture that the test runs.
TEST_F(AudioSessionTest, EveryAudioOperationRefusesTheUSBEventThread) {
    const audiomemory::Block block = audiomemory::makeBlock(4);
    struct Case {
        const char* operation;
        std::function<void()> call;
    };
    const std::vector<Case> cases = {
        {"capture probe", [&] { session.probeAudioCapture(8, HexLogging::off, quiet); }},
        {"meter",
         [&] {
             session.meterAudioCapture(
                 1.0, 8, HexLogging::off, quiet, [](auto&&...) {}, [](auto&&) {});
         }},
        {"silent playback", [&] { session.probeSilentPlayback(8, HexLogging::off, quiet); }},
        {"tone playback", [&] { session.probeTonePlayback(1, 8, HexLogging::off, quiet); }},
        {"tone loopback", [&] { session.probeToneLoopback(1, 8, HexLogging::off, quiet); }},
        {"latency loopback", [&] { session.probeLatencyLoopback(1, HexLogging::off, quiet); }},
        {"native run", [&] { session.probeNativeSilentDuplex(1); }},
        {"continuous duplex",
         [&] { session.probeContinuousSilentDuplex(1.0, 8, 2, HexLogging::off, quiet); }},
        {"stream", [&] { session.streamCoreAudio(block.get(), [] { return true; }); }},
    };
    std::vector<std::string> failures;
    // The scripter runs once per capture transaction, on the event thread. The early return makes
    // the table run only on the first transaction, so each operation is tried exactly once.
    controller.setTransactionScripter([&](SimController::TransactionScript&) {
        if (!failures.empty()) {
            return;
        }
        for (const Case& row : cases) {
            // Each call is recorded as it ends: no error, the transport error text, or a marked
            // non-transport exception. A wrong outcome then shows up as a distinct mismatch.
            try {
                row.call();
                failures.push_back(std::string(row.operation) + ": <no error>");
            } catch (const ZI3TransportError& error) {
                failures.push_back(std::string(row.operation) + ": " + error.what());
            } catch (const std::exception& error) {
                failures.push_back(std::string(row.operation) + ": not a transport error: " + error.what());
            }
        }
    });
    // This capture fires the scripter, and it must itself finish normally.
    session.probeAudioCapture(8, HexLogging::off, quiet);
    ASSERT_EQ(failures.size(), cases.size());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(failures[index], std::string(cases[index].operation) +
                                       ": Audio operations cannot run on the USB event thread");
    }
    // Only the test's own capture opened pipes.
    EXPECT_EQ(controller.openCount(0x81), 1u);
    EXPECT_EQ(controller.openCount(0x82), 1u);
}

// The timing capture decides whether playback may follow: every transaction must have succeeded
// and one at least must carry audio.
TEST(AudioTimingCapture, AnIncompleteTimingCaptureRefusesPlaybackAndFullDuplex) {
    const RealTimeWatchdog watchdog(std::chrono::seconds(120));
    const std::string playbackRefusal = "Timing capture was incomplete; refusing to submit playback data";
    const std::string duplexRefusal = "Timing capture was incomplete; refusing to start full-duplex I/O";
    struct Probe {
        const char* name;
        std::function<void(ZI3DeviceSession&)> run;
        std::string refusal;
    };
    // Two playback probes and two full-duplex probes, each with its own refusal message.
    const std::vector<Probe> probes = {
        {"silent playback", [](ZI3DeviceSession& s) { s.probeSilentPlayback(16, HexLogging::off, quiet); },
         playbackRefusal},
        {"tone playback", [](ZI3DeviceSession& s) { s.probeTonePlayback(1, 16, HexLogging::off, quiet); },
         playbackRefusal},
        {"tone loopback", [](ZI3DeviceSession& s) { s.probeToneLoopback(1, 16, HexLogging::off, quiet); },
         duplexRefusal},
        {"latency loopback", [](ZI3DeviceSession& s) { s.probeLatencyLoopback(1, HexLogging::off, quiet); },
         duplexRefusal},
    };
    struct Timing {
        const char* shows;
        SimController::TransactionScripter script;
    };
    // Two ways the first capture transfer, sequence 0 on 0x82, falls short: transaction 3 fails,
    // or every transaction comes back empty.
    const std::vector<Timing> timings = {
        {"one failed transaction among full ones",
         [](SimController::TransactionScript& transaction) {
             if (transaction.endpoint == 0x82 && transaction.transferSequence == 0 &&
                 transaction.index == 3) {
                 transaction.status = kIOReturnError;
             }
         }},
        {"every transaction empty",
         [](SimController::TransactionScript& transaction) {
             if (transaction.endpoint == 0x82 && transaction.transferSequence == 0) {
                 transaction.bytes.clear();
             }
         }},
    };
    for (const Probe& probe : probes) {
        for (const Timing& timing : timings) {
            // A fresh rig for every pairing of probe and timing fault.
            AudioRig rig;
            rig.controller->setTransactionScripter(timing.script);
            EXPECT_EQ(failureOf([&] { probe.run(*rig.session); }), probe.refusal)
                << probe.name << ", " << timing.shows;
            // The refusal comes before any playback transfer is queued, yet both the capture and
            // the playback pipes end up aborted exactly once.
            EXPECT_TRUE(rig.transfers(0x06).empty()) << probe.name << ", " << timing.shows;
            EXPECT_EQ(rig.controller->abortCount(0x82), 1u);
            EXPECT_EQ(rig.controller->abortCount(0x06), 1u);
        }
    }
}

TEST_F(AudioSessionTest, APlaybackLengthBeyondTheEndpointFailsBeforeAnyPlaybackIsSent) {
    // The playback endpoint allows 40 bytes but each transaction needs 48. The first transaction
    // is rejected before anything is sent.
    controller.setAudioEndpoints(256, 40);
    EXPECT_EQ(failureOf([&] { session.probeSilentPlayback(4, HexLogging::off, quiet); }),
              "Playback transaction 0 needs 48 bytes; endpoint maximum is 40");
    EXPECT_TRUE(rig->transfers(0x06).empty());
}

// Scales one channel's integer samples by 2^-23, so 8388608 would read as 1.0 and levels come out
// in full-scale terms.
std::vector<double> channelSamples(const std::vector<SimAudioFrame>& frames, int channel) {
    std::vector<double> samples;
    for (const SimAudioFrame& frame : frames) {
        samples.push_back((channel == 1 ? frame.channel1 : frame.channel2) * 0x1p-23);
    }
    return samples;
}

TEST_F(AudioSessionTest, TonePlaybackSendsA440HzToneAtMinus30DBFSOnItsChannelOnly) {
    // 512 transactions of 48 bytes, six frames each, give 3072 played frames.
    const ZI3PlaybackProbeReport report = session.probeTonePlayback(1, 512, HexLogging::off, quiet);
    EXPECT_EQ(report.playbackTransactions.size(), 512u);
    EXPECT_EQ(report.fullyTransferredPlaybackTransactionCount(), 512);
    EXPECT_EQ(report.playbackByteCount(), 512 * 48);
    EXPECT_EQ(report.verificationCapture.transactions.size(), 512u);

    const std::vector<SimAudioFrame> played = controller.playbackFrames();
    ASSERT_EQ(played.size(), 512u * 6);
    EXPECT_EQ(controller.playbackCheckErrors(), 0u);
    // Frame 0 starts mid-frame (byte position 4): measured from frame 1 on.
    const std::vector<SimAudioFrame> whole(played.begin() + 1, played.end());
    // The level must be -30 dBFS within 0.5 dB, measured at 440 Hz with a 48 kHz sample rate.
    const std::optional<double> level = ZI3ToneDetector::levelDBFS(channelSamples(whole, 1), 440.0, 48'000.0);
    ASSERT_TRUE(level);
    EXPECT_NEAR(*level, -30.0, 0.5);
    for (const SimAudioFrame& frame : played) {
        ASSERT_EQ(frame.channel2, 0) << "at " << frame.position;
    }
    // The tone runs on across transactions: every frame is the next sample of one sine.
    const double amplitude = std::pow(10.0, -30.0 / 20.0);
    for (std::size_t index = 1; index < played.size(); ++index) {
        const double expected =
            amplitude * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(index) / 48'000.0);
        ASSERT_NEAR(played[index].channel1 * 0x1p-23, expected, 2e-6) << "frame " << index;
    }
}

TEST_F(AudioSessionTest, LatencyLoopbackFindsTheMarkerLFramesAfterFrame1536) {
    constexpr std::uint64_t latency = 137;
    // The simulator echoes playback into capture 137 frames late.
    controller.setLoopback(latency);
    const ZI3FullDuplexProbeReport report = session.probeLatencyLoopback(1, HexLogging::off, quiet);
    EXPECT_EQ(report.timingCapture.transactions.size(), 1024u);
    EXPECT_EQ(report.playbackTransactions.size(), 1024u);
    EXPECT_EQ(report.simultaneousCapture.transactions.size(), 1024u);
    EXPECT_EQ(report.verificationCapture.transactions.size(), 256u);
    EXPECT_EQ(report.fullyTransferredPlaybackTransactionCount(), 1024);

    // Decodes the simultaneous capture and keeps channel 1 only, the channel the marker was played
    // on.
    ZI3Alignment2AudioDecoder decoder(1);
    std::vector<double> channel1;
    for (const ZI3AudioTransactionObservation& observation : report.simultaneousCapture.transactions) {
        for (const ZI3DecodedAudioSample& sample : decoder.decode(observation.bytes).samples) {
            if (sample.channel == 1) {
                channel1.push_back(sample.normalizedValue());
            }
        }
    }
    const std::optional<ZI3LatencyMatch> match =
        ZI3LatencyDetector::locate(ZI3LatencySignal::marker(), channel1);
    ASSERT_TRUE(match);
    // The marker is found after the lead-in plus the 137-frame loopback delay.
    EXPECT_EQ(match->markerStart, ZI3LatencySignal::leadingFrames + static_cast<std::int64_t>(latency));
    EXPECT_GT(match->correlation, 0.99);
}

TEST_F(AudioSessionTest, ToneLoopbackMirrorsItsTimingCaptureAndVerifiesWith256Transactions) {
    // Tone on channel 2 over 10 transactions: 10 × 48 = 480 playback bytes.
    const ZI3FullDuplexProbeReport report = session.probeToneLoopback(2, 10, HexLogging::off, quiet);
    EXPECT_EQ(report.timingCapture.transactions.size(), 10u);
    EXPECT_EQ(report.playbackTransactions.size(), 10u);
    EXPECT_EQ(report.simultaneousCapture.transactions.size(), 10u);
    EXPECT_EQ(report.verificationCapture.transactions.size(), 256u);
    EXPECT_EQ(report.transferredPlaybackByteCount(), 480);
    // Capture and playback were asked for the same frame, 50 frames ahead.
    const std::vector<QueuedTransfer> captures = rig->transfers(0x82);
    const std::vector<QueuedTransfer> playbacks = rig->transfers(0x06);
    // Three capture transfers (timing, simultaneous, verification) and one playback transfer; the
    // second capture starts on the same frame as the playback.
    ASSERT_EQ(captures.size(), 3u);
    ASSERT_EQ(playbacks.size(), 1u);
    EXPECT_EQ(captures[1].firstFrame, playbacks[0].firstFrame);
}

TEST_F(AudioSessionTest, TheLatencyProbeNeedsOneStreamAndChannelOneOrTwo) {
    // Channel 3 is refused. A device info built with deviceInfoReport(4, 4, 2) is then refused for
    // lacking exactly one stereo stream. Neither attempt queues any playback.
    EXPECT_EQ(failureOf([&] { session.probeLatencyLoopback(3, HexLogging::off, quiet); }),
              "playback channel must be 1 or 2 (received 3)");
    controller.setDeviceInfoReply(deviceInfoReport(4, 4, 2));
    EXPECT_EQ(failureOf([&] { session.probeLatencyLoopback(1, HexLogging::off, quiet); }),
              "Latency probe requires exactly one stereo stream");
    EXPECT_TRUE(rig->transfers(0x06).empty());
}

TEST_F(AudioSessionTest, FullDuplexTransferFailuresNameTheirSide) {
    struct Case {
        const char* shows;
        std::uint8_t endpoint;
        std::uint64_t sequence;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"capture", 0x82, 1, "Full-duplex capture failed: 0xE00002BC"},
        {"playback", 0x06, 0, "Full-duplex playback failed: 0xE00002BC"},
    };
    for (const Case& row : cases) {
        // The old rig is destroyed before the new one is built, so only one simulated device
        // exists at a time.
        rig.reset();
        rig = std::make_unique<AudioRig>();
        // Fails either capture transfer 1, the one running beside playback, or playback transfer
        // 0. The message names the side and prints the status code.
        rig->scriptTransfers([&row](SimController::TransferScript& transfer) {
            if (transfer.endpoint == row.endpoint && transfer.sequence == row.sequence) {
                transfer.status = kIOReturnError;
            }
        });
        EXPECT_EQ(failureOf([&] { rig->session->probeToneLoopback(1, 8, HexLogging::off, quiet); }),
                  row.failure)
            << row.shows;
    }
}

// A completion that never comes is cut off after 3 s; when it comes after all, even after the abort
// has given up waiting, it stores into records the probe no longer reads.
TEST_F(AudioSessionTest, AStalledFullDuplexTransferTimesOutAndItsLateCompletionIsHarmless) {
    for (const auto cancelDelay : {0s, 7s}) {
        rig.reset();
        rig = std::make_unique<AudioRig>();
        // Capture transfer 1 never completes. Its cancellation completes at once in the first pass
        // and 7 s after the abort in the second.
        rig->scriptTransfers([cancelDelay](SimController::TransferScript& transfer) {
            if (transfer.endpoint == 0x82 && transfer.sequence == 1) {
                transfer.stalled = true;
                transfer.cancelDelay = cancelDelay;
            }
        });
        const HostTime start = rig->clock->now();
        EXPECT_EQ(failureOf([&] { rig->session->probeToneLoopback(1, 8, HexLogging::off, quiet); }),
                  "Timed out waiting for full-duplex USB completion");
        // The probe waited at least the 3 s completion limit before failing.
        EXPECT_GE(rig->elapsedSince(start), secondsInTicks(3.0));
        EXPECT_GE(rig->controller->abortCount(0x82), 1u);
        EXPECT_GE(rig->controller->abortCount(0x06), 1u);
        // Sleeping 10 s on the rig clock lets even the 7 s late cancellation land, after which no
        // transfer is pending.
        rig->clock->sleepFor(10s);
        EXPECT_EQ(rig->controller->pendingTransferCount(), 0u);
    }
}

TEST_F(AudioSessionTest, AMeterShorterThanOneBatchStillCapturesOneBatchAfterItsReadyHandler) {
    std::vector<std::string> timeline;
    // 1 ms is far shorter than one 64-transaction batch, yet one full batch is delivered. The
    // ready handler runs first and sees alignment 2 and one stream.
    session.meterAudioCapture(
        0.001, 64, HexLogging::off, quiet,
        [&](const ZI3DeviceInfo& info, const ZI3AudioProbeConfiguration& configuration) {
            EXPECT_EQ(info.dataAlignment, 2);
            EXPECT_EQ(configuration.streamCount(), 1);
            timeline.push_back("ready");
        },
        [&](const ZI3AudioProbeReport& batch) {
            EXPECT_EQ(batch.transactions.size(), 64u);
            timeline.push_back("batch");
        });
    EXPECT_EQ(timeline, (std::vector<std::string>{"ready", "batch"}));
    EXPECT_EQ(controller.abortCount(0x82), 1u);
}

TEST_F(AudioSessionTest, TheMeterStartsBatchesUntilItsDurationHasPassed) {
    // Each batch of 64 transactions ends 5 + 8 frames after it starts: batches start at 0, 13, ...,
    // 91 ms of a 100 ms meter.
    int batches = 0;
    const HostTime start = clock.now();
    // The eighth batch starts at 91 ms and ends at 104 ms, past the 100 ms duration, so no ninth
    // batch starts and elapsed time is 0.104 s.
    session.meterAudioCapture(
        0.1, 64, HexLogging::off, quiet, [](auto&&...) {}, [&](auto&&) { ++batches; });
    EXPECT_EQ(batches, 8);
    EXPECT_EQ(rig->elapsedSince(start), secondsInTicks(0.104));
}

TEST_F(AudioSessionTest, AMeterHandlerErrorEndsTheMeterAndAbortsTheCapture) {
    int batches = 0;
    // The batch handler throws on its third call. The meter stops there, reports that error text
    // unchanged, and aborts the capture pipe once.
    EXPECT_EQ(failureOf([&] {
                  session.meterAudioCapture(
                      1.0, 8, HexLogging::off, quiet, [](auto&&...) {},
                      [&](auto&&) {
                          if (++batches == 3) {
                              throw ZI3TransportError::usb("enough");
                          }
                      });
              }),
              "enough");
    EXPECT_EQ(batches, 3);
    EXPECT_EQ(controller.abortCount(0x82), 1u);
}

TEST_F(AudioSessionTest, AnInvalidTransactionRangeIsReportedNotRead) {
    // Transaction 3's slot starts at 3 × 256 = 768 and ends at 1024. A reported count of 300 would
    // reach 1068, so the range is reported as an error instead of read.
    controller.setTransactionScripter([](SimController::TransactionScript& transaction) {
        if (transaction.index == 3) {
            transaction.reportedCount = 300; // more than the 256-byte slot it was given
        }
    });
    EXPECT_EQ(failureOf([&] { session.probeAudioCapture(4, HexLogging::off, quiet); }),
              "Audio transaction 3 returned an invalid range 768..<1068");
}

TEST_F(AudioSessionTest, UnpluggingDuringACaptureEndsItWithTheTransfersCode) {
    // Unplugged 2 ms into a 1024-transaction capture, the failure carries the transfer's status
    // code and no transfer stays pending.
    std::thread unplug = rig->after(2ms, [&] { controller.detach(); });
    EXPECT_EQ(failureOf([&] { session.probeAudioCapture(1024, HexLogging::off, quiet); }),
              "Isochronous capture failed: 0xE00002C0");
    unplug.join();
    EXPECT_EQ(controller.pendingTransferCount(), 0u);
}

} // namespace
