/*
 * Exercises TCP sockets and the archives that travel over them, using real connections on the
 * loopback interface. Most tests start from a connected pair: a listener on a port chosen by the
 * system, a client and the accepted server end. They then send, receive, time out or close one
 * end, and check the status that the other end reports. The archive tests put a CSocketFile
 * between a CArchive and a socket, and check which exception and message each socket failure turns
 * into.
 */
#include "platform/net/CSocket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/archive/CArchive.h"
#include "platform/archive/CArchiveException.h"
#include "platform/archive/CFileException.h"
#include "platform/io/CByteSink.h"
#include "platform/net/CSocketFile.h"

namespace {

// A generous bound for calls that should succeed. Where the timeout itself is the expected
// outcome, the tests pass a short one of 30 or 50 ms.
constexpr int kTimeoutMs = 5000;

// A listener on the loopback and one connection to it.
struct SConnectedPair {
    CSocket listener, client, server;

    // Port 0 lets the system pick a free port, which LocalPort then reports, so no fixed number
    // can collide. One thread is enough for both ends: the system completes the connection in the
    // listener's queue before Accept is called. The checks are EXPECT because the ASSERT forms
    // cannot be used in a constructor.
    explicit SConnectedPair(const char* host = "127.0.0.1") {
        EXPECT_TRUE(listener.Listen(0, true));
        std::string error;
        EXPECT_TRUE(client.Connect(host, listener.LocalPort(), kTimeoutMs, &error)) << error;
        server = listener.Accept(kTimeoutMs);
        EXPECT_TRUE(server.IsOpen());
    }
};

TEST(CSocketTest, ConnectsByLiteralsAndNameAndRefusesAClosedPort) {
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        SConnectedPair pair(host);
        EXPECT_TRUE(pair.client.SetKeepAlive(true));
        EXPECT_EQ(pair.client.SendAll("x", 1, kTimeoutMs), CSocket::EStatus::ok);
        char byte = 0;
        size_t got = 0;
        EXPECT_EQ(pair.server.ReceiveSome(&byte, 1, kTimeoutMs, &got), CSocket::EStatus::ok);
        EXPECT_EQ(byte, 'x');
    }
    // IPv6 loopback, where the machine has it.
    CSocket listener6;
    // On a machine without IPv6 this fails and the block is passed over, not counted as an error.
    if (listener6.ListenOn("::1", 0)) {
        CSocket client;
        std::string error;
        if (client.Connect("::1", listener6.LocalPort(), kTimeoutMs, &error)) {
            CSocket server = listener6.Accept(kTimeoutMs);
            EXPECT_TRUE(server.IsOpen());
        }
    }

    uint16_t freePort = 0;
    {
        // The probe borrows a port from the system and is destroyed at the closing brace, before
        // the connection attempt, so that nobody listens on that port.
        CSocket probe;
        ASSERT_TRUE(probe.Listen(0, true));
        freePort = probe.LocalPort();
    }
    CSocket refused;
    std::string error;
    EXPECT_FALSE(refused.Connect("127.0.0.1", freePort, kTimeoutMs, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(refused.Connect("", freePort, kTimeoutMs, &error));
    // Names under .invalid are reserved and never resolve, so this takes the failing path of name
    // lookup on any network.
    EXPECT_FALSE(refused.Connect("no.such.host.invalid", freePort, kTimeoutMs, &error));
}

TEST(CSocketTest, LargeTransfersArriveWholeThroughPartialReadsAndWrites) {
    SConnectedPair pair;
    // An odd size, 3145745 bytes, well beyond one read of 1000 bytes and not a multiple of it, so
    // the last read is a short one. The bytes count 0 to 255 and start again.
    std::vector<uint8_t> sent(3 * 1024 * 1024 + 17);
    std::iota(sent.begin(), sent.end(), uint8_t{0});
    // Sending needs its own thread: with nobody reading, the socket buffers would fill and SendAll
    // would wait until its timeout.
    std::thread sender(
        [&] { EXPECT_EQ(pair.client.SendAll(sent.data(), sent.size(), kTimeoutMs), CSocket::EStatus::ok); });
    std::vector<uint8_t> received;
    uint8_t piece[1000];
    while (received.size() < sent.size()) {
        size_t got = 0;
        ASSERT_EQ(pair.server.ReceiveSome(piece, sizeof piece, kTimeoutMs, &got), CSocket::EStatus::ok);
        // A read may return fewer bytes than asked for, so just the first got bytes of the piece
        // are valid.
        received.insert(received.end(), piece, piece + got);
    }
    sender.join();
    EXPECT_EQ(received, sent);
}

TEST(CSocketTest, TimeoutsEndOfStreamAndAClosedPeerAreReportedWithoutSignal) {
    SConnectedPair pair;
    char byte = 0;
    size_t got = 0;
    EXPECT_EQ(pair.server.ReceiveSome(&byte, 1, 30, &got), CSocket::EStatus::timedOut);
    EXPECT_EQ(pair.server.PendingBytes(), 0u);
    ASSERT_EQ(pair.client.SendAll("ab", 2, kTimeoutMs), CSocket::EStatus::ok);
    // Sent bytes need not be visible at the other end at once; this polls for up to 100 * 5 ms =
    // 500 ms.
    for (int i = 0; i < 100 && pair.server.PendingBytes() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Asking for the pending count takes nothing out: the read below still gets both bytes.
    EXPECT_EQ(pair.server.PendingBytes(), 2u);

    pair.client.ShutdownSend();  // half-close: the server reads the rest, then the end
    char two[4] = {};
    // The buffer holds 4 bytes but 2 have arrived; the call returns with those instead of waiting
    // for more.
    ASSERT_EQ(pair.server.ReceiveSome(two, sizeof two, kTimeoutMs, &got), CSocket::EStatus::ok);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(pair.server.ReceiveSome(two, sizeof two, kTimeoutMs, &got), CSocket::EStatus::closed);

    // Writing into a closed peer fails (with no SIGPIPE ending the test program).
    pair.client.Close();
    std::vector<char> block(64 * 1024, 'z');
    CSocket::EStatus status = CSocket::EStatus::ok;
    // The first writes can succeed, because the system accepts data before it learns that the peer
    // is gone. The loop therefore offers up to 100 blocks of 64 KiB until one fails.
    for (int i = 0; i < 100 && status == CSocket::EStatus::ok; ++i)
        status = pair.server.SendAll(block.data(), block.size(), kTimeoutMs);
    EXPECT_NE(status, CSocket::EStatus::ok);
}

TEST(CSocketFileTest, ArchivesTravelOverTheSocketWithTheClassLibraryErrors) {
    SConnectedPair pair;
    {
        CSocketFile out(pair.client);
        // The cast selects the archive's storing side; the reading archive below is made from the
        // same class through CByteSource.
        CArchive ar(static_cast<CByteSink&>(out));
        ar << int32_t{-5} << std::string(300, 'q');
        // Hands the buffered bytes to the socket before the same thread starts to read them.
        ar.Flush();
    }
    CSocketFile in(pair.server, 50);
    CArchive ar(static_cast<CByteSource&>(in));
    int32_t value = 0;
    ar >> value;
    EXPECT_EQ(value, -5);
    EXPECT_EQ(ar.ReadString(300), std::string(300, 'q'));

    // Nothing more arrives: the timeout names itself.
    try {
        ar >> value;
        FAIL() << "no timeout";
    } catch (const CSocketTimeoutException& e) {
        std::string message;
        EXPECT_TRUE(e.GetErrorMessage(message));
        EXPECT_EQ(message, "The connection timed out: nothing arrived for 50 ms.");
    }

    // The peer closes while a value is awaited.
    pair.client.Close();
    // The same archive is read again after the timeout above: that exception has not ended its
    // use, and the next read reports the end of the stream as a different exception.
    try {
        ar >> value;
        FAIL() << "no end of file";
    } catch (const CArchiveException& e) {
        std::string message;
        EXPECT_TRUE(e.GetErrorMessage(message));
        EXPECT_EQ(message, "Attempted to access an unnamed file past its end.");
    }
}

TEST(CSocketFileTest, SendingIntoAClosedConnectionRaisesTheGenericFileError) {
    SConnectedPair pair;
    pair.server.Close();
    CSocketFile out(pair.client);
    CArchive ar(static_cast<CByteSink&>(out));
    std::vector<uint8_t> block(64 * 1024, 7);
    try {
        // Flushing in each round sends the block at once, so the failure surfaces inside the try.
        // Early rounds may pass until the system notices the closed peer.
        for (int i = 0; i < 200; ++i) {
            ar.Write(block.data(), block.size());
            ar.Flush();
        }
        FAIL() << "no error";
    } catch (const CFileException& e) {
        std::string message;
        EXPECT_TRUE(e.GetErrorMessage(message));
        EXPECT_EQ(message, "An unknown error occurred while accessing an unnamed file.");
    }
}

}  // namespace
