// The Orbek base on USB: configuration messages on endpoint 1, the stream on endpoint 2.
#pragma once

#include <memory>

#include <orbek_driver/orbek_interface.h>

namespace kopra
{
class UsbDevice;
}

namespace orbek_driver
{
class OrbekUsb : public OrbekInterface
{
public:
  OrbekUsb();
  // Stops the stream and closes the device if it is open.
  ~OrbekUsb() override;

  int type() const override;
  int txMaxSize() const override;
  int rxMaxSize() const override;

  // Opens the first matching base and reads its version, parameters and gyro bias; a base that
  // does not answer all three is closed again.
  bool open() override;
  bool isOpen() const override;
  void closeDevice() override;

  void startDataStream(StreamCallback callback) override;
  void stopDataStream() override;

  bool writeConfig(const uint8_t* data, int length) override;
  int readConfig(uint8_t* buffer, int capacity) override;
  bool writeConfig(const uint8_t* data, int length, int timeout_ms) override;
  int readConfig(uint8_t* buffer, int capacity, int timeout_ms) override;

  bool writeStream(const uint8_t* data, int length) override;
  int readStream(uint8_t* buffer, int capacity) override;

private:
  std::unique_ptr<kopra::UsbDevice> usb_device;
};
}  // namespace orbek_driver
