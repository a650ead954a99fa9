// Weather elements, forecasts and reports inside a started library: the decoders' tables, what
// each element answers and prints, the lazily made elements of a forecast and of ski conditions,
// the compare that ignores the cache slot, and the report's slots.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/kra.h"
#include "core/location.h"
#include "core/locid.h"
#include "dataservices/support/environment.h"
#include "dataservices/weather/forecast.h"
#include "dataservices/weather/weather1.h"
#include "dataservices/weather/weather_msg.h"
#include "osal/osal_file.h"
#include "osal/osal_fixed.h"

namespace
{

// Fixture shared by the tests below: it starts the library on a temporary data directory and keeps
// one owner object. The elements, forecasts, ski conditions and reports under test are created as
// children of that owner, directly or through a report, so a child count of zero at the end of a
// test shows that nothing was left behind.
class WeatherObjectsTest : public ::testing::Test
{
  protected:
    // The order matters: OSAL comes up first, then the clock is set, then the library is
    // initialised, and only then can the owner be created. A failed ASSERT leaves SetUp at once,
    // and gtest then skips the test body.
    void SetUp() override
    {
        ASSERT_TRUE(ds_kit::StartOsal());
        ASSERT_TRUE(ds_kit::SetClock());
        ASSERT_EQ(KRA_eInitialize(m_oDir.path("data").c_str(), nullptr, nullptr, nullptr),
                  KRA_RETURN_CODE_SUCCESS);
        m_hOwner = KRAO_hCreate("WeatherObjectsTest", 8, nullptr, 0);
        ASSERT_NE(m_hOwner, nullptr);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the owner was created inside the running library, so it goes
        // before the library is uninitialised.
        KRAO_vDestroy(m_hOwner);
        EXPECT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    }

    // What a print function writes, and its result.
    template <typename PRINT> std::string printed(PRINT tPrint, int32_t* pn32Result = nullptr)
    {
        // The print functions write to an OSAL file, not to memory, so the output takes a detour
        // through a file in the temporary directory. It is removed afterwards, so one test can
        // call this many times under the same name.
        const std::string sPath = m_oDir.path("print.txt");
        OSAL_FILE_OBJECT hFile = OSAL_hFopen(sPath.c_str(), "w");
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
        // void and this one returns the text.
        EXPECT_NE(hFile, nullptr);
        const int32_t n32Result = tPrint(hFile);
        (void)OSAL_iFclose(hFile);
        if (pn32Result != nullptr)
        {
            *pn32Result = n32Result;
        }
        // Reading starts only after the file has been closed, so buffered output has reached it.
        std::ifstream oIn(sPath);
        std::stringstream oText;
        // With an empty file this insertion sets the stream's failbit, but str() still returns an
        // empty string, which is what the test for a print that writes nothing relies on.
        oText << oIn.rdbuf();
        (void)std::remove(sPath.c_str());
        return oText.str();
    }

    // Lives as long as the fixture object, which gtest destroys after TearDown, so the data
    // directory is still there while the library shuts down.
    ds_kit::TempDir m_oDir;
    // Parent handed to the create calls; the tests also use it as an example of a valid object
    // that is not a report.
    KRA_OBJECT m_hOwner = nullptr;
};

TEST_F(WeatherObjectsTest, DecoderTables)
{
    // Events: text and icon; past the table nothing.
    struct EventCase
    {
        uint32_t un32Code;   // code
        const char* pacText; // text
        uint8_t un8Icon;     // icon
    };
    // The table holds codes 0 to 63. Reserved codes such as 60 and 63 still decode successfully,
    // with the text "Reserved" and icon 0, so success alone does not mean that there is an icon to
    // show.
    for (const EventCase& rCase :
         {EventCase{0, "No Data Available", 0}, EventCase{3, "Scattered Thunderstorms", 98},
          EventCase{29, "Scattered Snow Showers (night)", 96}, EventCase{33, "Sandstorm", 111},
          EventCase{55, "Cloudy", 67}, EventCase{59, "Tornado", 103}, EventCase{60, "Reserved", 0},
          EventCase{63, "Reserved", 0}})
    {
        WEATHER_EVENT_STRUCT sEvent = {};
        ASSERT_EQ(WEATHER1_bDecodeEvent(rCase.un32Code, &sEvent), TRUE) << rCase.un32Code;
        EXPECT_STREQ(STRING_pacCStr(sEvent.hText), rCase.pacText);
        EXPECT_EQ(sEvent.un8Icon, rCase.un8Icon);
        EXPECT_EQ(sEvent.eCode, rCase.un32Code);
        // A decoded event carries a string object that the caller has to destroy, once per
        // successful decode.
        STRING_vDestroyInternal(sEvent.hText);
    }
    WEATHER_EVENT_STRUCT sEvent = {};
    EXPECT_EQ(WEATHER1_bDecodeEvent(64, &sEvent), FALSE);
    EXPECT_EQ(WEATHER1_bDecodeEvent(1, nullptr), FALSE);

    // Ranges: UV (with risk), humidity, new snow, trails; the code one past each table is refused.
    struct RangeCase
    {
        const char* pacTable;                                // which decoder
        BOOLEAN (*bDecode)(uint32_t, WEATHER_RANGE_STRUCT*); // the decoder
        uint32_t un32Code;                                   // code
        uint8_t un8Low, un8High;                             // range
        uint32_t eRisk;                                      // UV risk
    };
    // Where a row ends in 255, the largest uint8_t, the top band is open: UV code 7 means 11 and
    // up. The last column matters for UV only; the other decoders are expected to leave the risk
    // at 0.
    const RangeCase asRanges[] = {
        {"uv", WEATHER1_bDecodeUv, 0, 0, 2, 0},
        {"uv", WEATHER1_bDecodeUv, 1, 3, 3, 1},
        {"uv", WEATHER1_bDecodeUv, 2, 4, 5, 1},
        {"uv", WEATHER1_bDecodeUv, 3, 6, 7, 2},
        {"uv", WEATHER1_bDecodeUv, 4, 8, 8, 3},
        {"uv", WEATHER1_bDecodeUv, 6, 10, 10, 3},
        {"uv", WEATHER1_bDecodeUv, 7, 11, 255, 4},
        {"humidity", WEATHER1_bDecodeHumidity, 0, 0, 10, 0},
        {"humidity", WEATHER1_bDecodeHumidity, 3, 30, 50, 0},
        {"humidity", WEATHER1_bDecodeHumidity, 7, 90, 100, 0},
        {"snow", WEATHER1_bDecodeNewSnow, 0, 0, 0, 0},
        {"snow", WEATHER1_bDecodeNewSnow, 5, 4, 6, 0},
        {"snow", WEATHER1_bDecodeNewSnow, 15, 42, 255, 0},
        {"trails", WEATHER1_bDecodeTrails, 1, 1, 5, 0},
        {"trails", WEATHER1_bDecodeTrails, 12, 61, 80, 0},
        {"trails", WEATHER1_bDecodeTrails, 15, 151, 255, 0},
    };
    for (const RangeCase& rCase : asRanges)
    {
        // Zeroed anew for each row, so a decoder that leaves a field unwritten cannot pass on the
        // value of the row before.
        WEATHER_RANGE_STRUCT sRange = {};
        ASSERT_EQ(rCase.bDecode(rCase.un32Code, &sRange), TRUE) << rCase.pacTable << " " << rCase.un32Code;
        EXPECT_EQ(sRange.un8Low, rCase.un8Low) << rCase.pacTable << " " << rCase.un32Code;
        EXPECT_EQ(sRange.un8High, rCase.un8High) << rCase.pacTable << " " << rCase.un32Code;
        EXPECT_EQ(sRange.eRisk, rCase.eRisk) << rCase.pacTable << " " << rCase.un32Code;
    }
    WEATHER_RANGE_STRUCT sRange = {};
    // The first refused code shows the table sizes: 8 entries for UV and humidity, 16 for new snow
    // and trails.
    EXPECT_EQ(WEATHER1_bDecodeUv(8, &sRange), FALSE);
    EXPECT_EQ(WEATHER1_bDecodeHumidity(8, &sRange), FALSE);
    EXPECT_EQ(WEATHER1_bDecodeNewSnow(16, &sRange), FALSE);
    EXPECT_EQ(WEATHER1_bDecodeTrails(16, &sRange), FALSE);

    // Precipitation: type from bits 5-6, the bounds as fixed-point values.
    struct PrecipitationCase
    {
        uint32_t un32Code;  // code
        uint32_t eType;     // type
        double dLow, dHigh; // bounds
    };
    // Bits 0-4 pick the amount and bits 5-6 the type. 0x43 is binary 100 0011: type 2, amount 3,
    // so 0.25 to 0.5. Amount 30 (0x1E) has a low bound of 64 and a high bound of 0, so a high
    // bound below the low one must not be read as an ordinary range.
    for (const PrecipitationCase& rCase :
         {PrecipitationCase{0x00, 0, 0.0, 0.01}, PrecipitationCase{0x21, 1, 0.01, 0.1},
          PrecipitationCase{0x43, 2, 0.25, 0.5}, PrecipitationCase{0x06, 0, 1.0, 1.5},
          PrecipitationCase{0x1D, 0, 60, 64}, PrecipitationCase{0x1E, 0, 64, 0},
          PrecipitationCase{0x7F, 3, 0, 0}})
    {
        WEATHER_PRECIPITATION_STRUCT sPrecipitation = {};
        ASSERT_EQ(WEATHER1_bDecodePrecipitation(rCase.un32Code, &sPrecipitation), TRUE) << rCase.un32Code;
        EXPECT_EQ(sPrecipitation.eType, rCase.eType);
        // Turns a fixed-point object into a double: the raw integer divided by two to the number
        // of fractional bits. The divisor is cast to double so that the fraction is not cut off by
        // integer division.
        const auto dValue = [](OSAL_FIXED_OBJECT hFixed)
        {
            return OSAL_n32FixedGetValue(hFixed) /
                   static_cast<double>(1u << OSAL_un8FixedGetNumFractionalBits(hFixed));
        };
        // Compared with a tolerance, since bounds such as 0.01 and 0.1 have no exact binary
        // fraction.
        EXPECT_NEAR(dValue(sPrecipitation.hLow), rCase.dLow, 1e-6) << rCase.un32Code;
        EXPECT_NEAR(dValue(sPrecipitation.hHigh), rCase.dHigh, 1e-6) << rCase.un32Code;
        // Both bounds are objects the caller has to destroy, also when their value is 0.
        OSAL_vFixedDestroy(sPrecipitation.hLow);
        OSAL_vFixedDestroy(sPrecipitation.hHigh);
    }
    WEATHER_PRECIPITATION_STRUCT sPrecipitation = {};
    // 0x80 sets bit 7, which lies above the type bits, and is refused instead of being masked off.
    EXPECT_EQ(WEATHER1_bDecodePrecipitation(0x80, &sPrecipitation), FALSE);

    // Wind: speed from the low nibble, direction from the high one.
    WEATHER_WIND_STRUCT sWind = {};
    // High nibble 3 gives 67 degrees and 15 gives 337, which matches steps of 22.5 degrees with
    // the half dropped (67.5 and 337.5). Low nibble 5 gives speed 25.
    ASSERT_EQ(WEATHER1_bDecodeWind(0x35, &sWind), TRUE);
    EXPECT_EQ(sWind.un16Direction, 67);
    EXPECT_EQ(sWind.un8Speed, 25);
    ASSERT_EQ(WEATHER1_bDecodeWind(0xF0, &sWind), TRUE);
    EXPECT_EQ(sWind.un16Direction, 337);
    EXPECT_EQ(sWind.un8Speed, 0);
    EXPECT_EQ(WEATHER1_bDecodeWind(0x100, &sWind), FALSE);

    // Pollen: the level by band; 13 and above refused.
    for (const auto& [un32Code, eLevel] :
         {std::pair<uint32_t, uint32_t>{0, 0}, {3, 0}, {4, 1}, {7, 1}, {8, 2}, {12, 2}})
    {
        WEATHER_POLLEN_STRUCT sPollen = {};
        ASSERT_EQ(WEATHER1_bDecodePollen(un32Code, &sPollen), TRUE) << un32Code;
        EXPECT_EQ(sPollen.eLevel, eLevel) << un32Code;
        // The count is the code itself, unchanged; only the level is derived from it.
        EXPECT_EQ(sPollen.un8Count, un32Code);
    }
    WEATHER_POLLEN_STRUCT sPollen = {};
    EXPECT_EQ(WEATHER1_bDecodePollen(13, &sPollen), FALSE);
}

TEST_F(WeatherObjectsTest, ElementsAnswerWhatTheyHoldAndPrintIt)
{
    // A ski temperature: current only.
    TEMPERATURE_OBJECT hTemperature = TEMPERATURE_hCreate(m_hOwner, 0, 0, 0, 0, 1, -7);
    int16_t n16Value = 0;
    EXPECT_EQ(TEMPERATURE_eHigh(hTemperature, &n16Value), KRA_RETURN_CODE_NOT_AVAILABLE);
    EXPECT_EQ(TEMPERATURE_eLow(hTemperature, &n16Value), KRA_RETURN_CODE_NOT_AVAILABLE);
    EXPECT_EQ(TEMPERATURE_eCurrent(hTemperature, &n16Value), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(n16Value, -7);
    EXPECT_EQ(TEMPERATURE_eCurrent(hTemperature, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_NE(printed([&](OSAL_FILE_OBJECT h) { return TEMPERATURE_n32Print(hTemperature, h); })
                  .find("\tCurrent: -7"),
              std::string::npos);

    // Air without quality: no quality line, the getter gives 7; pollen 13 gives no pollen.
    AIR_OBJECT hAir = AIR_hCreate(m_hOwner, 0, 2, 1, 9);
    uint32_t un32Value = 0;
    uint8_t un8Value = 0;
    EXPECT_EQ(AIR_eQuality(hAir, &un32Value), KRA_RETURN_CODE_NOT_AVAILABLE);
    EXPECT_EQ(AIR_ePollenLevel(hAir, &un32Value), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un32Value, 2u);
    const std::string sAir = printed([&](OSAL_FILE_OBJECT h) { return AIR_n32Print(hAir, h); });
    EXPECT_EQ(sAir.find("Air Quality"), std::string::npos);
    EXPECT_NE(sAir.find("\tPollen Count: 9, Pollen Level: 2\n"), std::string::npos);
    // Quality 6 is flagged but prints as "Unknown". The pollen flag is on as well, yet 13 is
    // beyond what the pollen decoder accepts, so the element ends up without pollen in spite of
    // the flag.
    AIR_OBJECT hNoPollen = AIR_hCreate(m_hOwner, 1, 6, 1, 13);
    EXPECT_EQ(AIR_ePollenCount(hNoPollen, &un8Value), KRA_RETURN_CODE_NOT_AVAILABLE);
    EXPECT_NE(
        printed([&](OSAL_FILE_OBJECT h) { return AIR_n32Print(hNoPollen, h); }).find("Air Quality: Unknown"),
        std::string::npos);

    // Event 60: "Reserved" and no icon.
    WEATHER_EVENT_OBJECT hEvent = WEATHER_EVENT_hCreate(m_hOwner, 1, 60);
    // Icon 0 in the decoder's table becomes "not available" here, while the code stays readable.
    EXPECT_EQ(WEATHER_EVENT_eIconCode(hEvent, &un8Value), KRA_RETURN_CODE_NOT_AVAILABLE);
    EXPECT_EQ(WEATHER_EVENT_eCode(hEvent, &un32Value), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un32Value, 60u);
    EXPECT_NE(printed([&](OSAL_FILE_OBJECT h) { return WEATHER_EVENT_n32Print(hEvent, h); })
                  .find("\tEvent: Reserved\n"),
              std::string::npos);
    // An event that is not valid prints nothing at all.
    WEATHER_EVENT_OBJECT hNone = WEATHER_EVENT_hCreate(m_hOwner, 0, 3);
    // Starts at -1 so that the 0 checked below must come from the print function.
    int32_t n32Printed = -1;
    EXPECT_EQ(printed([&](OSAL_FILE_OBJECT h) { return WEATHER_EVENT_n32Print(hNone, h); }, &n32Printed), "");
    EXPECT_EQ(n32Printed, 0);
    EXPECT_EQ(WEATHER_EVENT_hText(hNone), nullptr);

    // Wind 0x35: 67 degrees, speed 25.
    WIND_OBJECT hWind = WIND_hCreate(m_hOwner, 1, 0x35);
    uint16_t un16Degrees = 0;
    EXPECT_EQ(WIND_eDirection(hWind, &un16Degrees), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un16Degrees, 67);
    EXPECT_NE(printed([&](OSAL_FILE_OBJECT h) { return WIND_n32Print(hWind, h); })
                  .find("\n\tDirection: 67\n\tSpeed: 25\n"),
              std::string::npos);

    // UV validates before it locks: a destroyed one is invalid.
    UVINFO_OBJECT hUv = UVINFO_hCreate(m_hOwner, 1, 3);
    uint8_t un8Low = 0, un8High = 0;
    EXPECT_EQ(UVINFO_eIndexRange(hUv, &un8Low, &un8High), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un8High, 7);
    UVINFO_vDestroy(hUv);
    // The stale handle is passed on purpose: the getter has to notice that the object is gone and
    // answer with an error code.
    EXPECT_EQ(UVINFO_eRisk(hUv, &un32Value), KRA_RETURN_CODE_INVALID_OBJECT);
    // A handle of another element kind is not read as this kind.
    EXPECT_EQ(HUMIDITY_eRange(hWind, &un8Low, &un8High), KRA_RETURN_CODE_INVALID_OBJECT);

    // Ski attributes: capacity 5 is refused; all four yes/no values unknown gives two items.
    SKI_ATTRS_OBJECT hAttrs = SKI_ATTRS_hCreate(m_hOwner, 2, 2, 2, 2, 1, 12, 1, 3);
    SKI_ATTRIBUTE_STRUCT asItems[8] = {};
    uint32_t un32Written = 0;
    // The capacity is judged on its own, not against what would be written: 5 is refused although
    // only two items would be filled in.
    EXPECT_EQ(SKI_ATTRS_eAttributes(hAttrs, 5, asItems, &un32Written), KRA_RETURN_CODE_INVALID_INPUT);
    ASSERT_EQ(SKI_ATTRS_eAttributes(hAttrs, 8, asItems, &un32Written), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(un32Written, 2u);
    EXPECT_EQ(asItems[0].eAttribute, SKI_ATTRIBUTE_LIFTS);
    EXPECT_EQ(asItems[0].bNo, 0u);
    EXPECT_EQ(asItems[1].eAttribute, SKI_ATTRIBUTE_TRAILS);
    // Here 1 is yes, 0 is no and 2 is unknown. Zeros for lifts and trails do not shorten the list:
    // two entries still come before "groomed" at index 2, and with the three known answers that
    // makes five.
    SKI_ATTRS_OBJECT hKnown = SKI_ATTRS_hCreate(m_hOwner, 1, 0, 2, 1, 0, 0, 0, 0);
    ASSERT_EQ(SKI_ATTRS_eAttributes(hKnown, 8, asItems, &un32Written), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(un32Written, 5u);
    EXPECT_EQ(asItems[2].eAttribute, SKI_ATTRIBUTE_GROOMED); // snow made is unknown, left out
    // bNo is the inverse of the answer, so a "no" is stored as 1 and a "yes" as 0.
    EXPECT_EQ(asItems[2].bNo, 1u);
    EXPECT_EQ(asItems[4].eAttribute, SKI_ATTRIBUTE_SNOWBOARDING);
    EXPECT_EQ(asItems[4].bNo, 0u);
    const std::string sAttrs = printed([&](OSAL_FILE_OBJECT h) { return SKI_ATTRS_n32Print(hKnown, h); });
    EXPECT_NE(sAttrs.find("\tSnowboarding Available: Yes\n\tGroomed in past 24 hours: No\n"),
              std::string::npos);
    EXPECT_EQ(sAttrs.find("Snow made"), std::string::npos);

    // Getters and printing must leave the elements intact. The UV element is missing from the list
    // because it was destroyed above.
    for (KRA_OBJECT hElement : {hTemperature, hAir, hNoPollen, hEvent, hNone, hWind, hAttrs, hKnown})
    {
        EXPECT_EQ(KRAO_bValid(hElement), TRUE);
    }
    TEMPERATURE_vDestroy(hTemperature);
    AIR_vDestroy(hAir);
    AIR_vDestroy(hNoPollen);
    WEATHER_EVENT_vDestroy(hEvent);
    WEATHER_EVENT_vDestroy(hNone);
    WIND_vDestroy(hWind);
    SKI_ATTRS_vDestroy(hAttrs);
    SKI_ATTRS_vDestroy(hKnown);
    // The destroy calls have to detach the elements from their owner, not just mark them as gone.
    EXPECT_EQ(KRAO_un32ChildCount(m_hOwner), 0u);
}

// Smallest useful forecast record: an event code and a current temperature. Of the flagged values
// only the current temperature is announced, so the zeros in the other fields count as absent.
// Event 47 prints as "Sunny".
WEATHER_FORECAST_RECORD_STRUCT sCurrentOnly(int16_t n16Current)
{
    WEATHER_FORECAST_RECORD_STRUCT sRecord = {};
    sRecord.un8EventCode = 47;
    sRecord.n16Current = n16Current;
    sRecord.un16Flags = WEATHER_FORECAST_CURRENT;
    return sRecord;
}

TEST_F(WeatherObjectsTest, ForecastsMakeTheirElementsOnceAndCompareWithoutTheSlot)
{
    // The counter covers the whole library, so the tests compare it with its earlier value instead
    // of with a fixed number.
    const uint32_t un32Before = FORECAST_un32Count();
    WEATHER_FORECAST_RECORD_STRUCT sRecord = sCurrentOnly(21);
    FORECAST_OBJECT hForecast = FORECAST_hCreate(m_hOwner, &sRecord, 1234);
    ASSERT_NE(hForecast, nullptr);
    EXPECT_EQ(FORECAST_un32Count(), un32Before + 1);
    EXPECT_EQ(FORECAST_un32TimeStamp(hForecast), 1234u);

    TEMPERATURE_OBJECT hTemperature = nullptr;
    ASSERT_EQ(FORECAST_eTemperature(hForecast, &hTemperature), KRA_RETURN_CODE_SUCCESS);
    TEMPERATURE_OBJECT hAgain = nullptr;
    ASSERT_EQ(FORECAST_eTemperature(hForecast, &hAgain), KRA_RETURN_CODE_SUCCESS);
    // The second call must hand out the same element again, so a caller may ask repeatedly without
    // piling up children.
    EXPECT_EQ(hAgain, hTemperature);
    int16_t n16Value = 0;
    EXPECT_EQ(TEMPERATURE_eHigh(hTemperature, &n16Value), KRA_RETURN_CODE_NOT_AVAILABLE);
    HUMIDITY_OBJECT hHumidity = nullptr;
    EXPECT_EQ(FORECAST_eHumidity(hForecast, &hHumidity), KRA_RETURN_CODE_NOT_AVAILABLE);
    // Humidity is absent from this record, yet the null pointer decides the answer, so the
    // argument is checked before availability.
    EXPECT_EQ(FORECAST_eHumidity(hForecast, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    uint32_t un32Cover = 0;
    EXPECT_EQ(FORECAST_eCloudCover(hForecast, &un32Cover), KRA_RETURN_CODE_NOT_AVAILABLE);

    // A record that differs only in its slot is equal; one more flag is not.
    WEATHER1_CACHE_SLOT_STRUCT sSlot = {};
    WEATHER_FORECAST_RECORD_STRUCT sOther = sRecord;
    sOther.psSlot = &sSlot;
    sOther.n16High = 99; // not flagged: not compared
    EXPECT_EQ(FORECAST_bEqual(hForecast, &sOther), TRUE);
    // The flag sets themselves now differ, so the records are unequal even though the value 99 was
    // already there in the comparison before.
    sOther.un16Flags |= WEATHER_FORECAST_HIGH;
    EXPECT_EQ(FORECAST_bEqual(hForecast, &sOther), FALSE);
    // Starting over from the original drops the slot and the extra flag, so the temperature is the
    // single difference.
    sOther = sRecord;
    sOther.n16Current = 22;
    EXPECT_EQ(FORECAST_bEqual(hForecast, &sOther), FALSE);

    // Printing at level 2 names cloud cover 5 as "Unknown".
    WEATHER_FORECAST_RECORD_STRUCT sCloudy = sRecord;
    sCloudy.un16Flags |= WEATHER_FORECAST_CLOUD;
    sCloudy.un32Cloud = 5;
    // A time stamp of 0 asks for the current time, unlike the 1234 above, which is kept as given.
    FORECAST_OBJECT hCloudy = FORECAST_hCreate(m_hOwner, &sCloudy, 0);
    const std::string sText = printed([&](OSAL_FILE_OBJECT h) { return FORECAST_n32Print(hCloudy, h, 2); });
    EXPECT_NE(sText.find("\tCloudCover: Unknown\n"), std::string::npos);
    EXPECT_NE(sText.find("Event: Sunny"), std::string::npos);
    // Now, as the clock runs on from the time set.
    EXPECT_GE(FORECAST_un32TimeStamp(hCloudy), ds_kit::kTestTime);
    // The window of 60 seconds allows for the time the test itself takes.
    EXPECT_LT(FORECAST_un32TimeStamp(hCloudy), ds_kit::kTestTime + 60);

    FORECAST_vDestroy(hForecast);
    FORECAST_vDestroy(hCloudy);
    EXPECT_EQ(FORECAST_un32Count(), un32Before);
    // A forecast that is gone answers as invalid, also through its elements.
    EXPECT_EQ(FORECAST_eTemperature(hForecast, &hAgain), KRA_RETURN_CODE_INVALID_OBJECT);
    // The test does not destroy the temperature element itself: it belongs to the forecast and
    // goes with it, so callers must not keep element handles beyond the forecast's life.
    EXPECT_EQ(TEMPERATURE_eCurrent(hTemperature, &n16Value), KRA_RETURN_CODE_INVALID_OBJECT);
    // This getter has no return code, so an invalid forecast shows as time stamp 0.
    EXPECT_EQ(FORECAST_un32TimeStamp(hForecast), 0u);
}

TEST_F(WeatherObjectsTest, SkiConditionsMakeTheirElementsFromTheFlags)
{
    WEATHER_SKI_RECORD_STRUCT sRecord = {};
    sRecord.eOperational = 1;
    sRecord.n16Temperature = -4;
    sRecord.un8MinBase = 30;
    sRecord.un8NewSnow = 5;
    // The four yes/no fields need an explicit 2 for unknown: left at zero they would mean "no" and
    // count as known attributes.
    sRecord.eSnowMade = 2;
    sRecord.eGroomed = 2;
    sRecord.eNightSkiing = 2;
    sRecord.eSnowboarding = 2;
    // Only these three values are announced. The weather event, the maximum base depth, the lifts
    // and the trails are absent, whatever their fields hold.
    sRecord.un16Flags = WEATHER_SKI_TEMPERATURE | WEATHER_SKI_MIN_BASE | WEATHER_SKI_NEW_SNOW;
    const uint32_t un32Before = SKI_CONDITIONS_un32Count();
    SKI_CONDITIONS_OBJECT hSki = SKI_CONDITIONS_hCreate(m_hOwner, &sRecord, 0);
    ASSERT_NE(hSki, nullptr);
    EXPECT_EQ(SKI_CONDITIONS_un32Count(), un32Before + 1);

    WEATHER_EVENT_OBJECT hEvent = nullptr;
    EXPECT_EQ(SKI_CONDITIONS_eWeatherEvent(hSki, &hEvent), KRA_RETURN_CODE_NOT_AVAILABLE);
    TEMPERATURE_OBJECT hTemperature = nullptr;
    ASSERT_EQ(SKI_CONDITIONS_eTemperature(hSki, &hTemperature), KRA_RETURN_CODE_SUCCESS);
    int16_t n16Value = 0;
    // Ski conditions carry a single temperature, which becomes the current one; high and low stay
    // unavailable.
    EXPECT_EQ(TEMPERATURE_eHigh(hTemperature, &n16Value), KRA_RETURN_CODE_NOT_AVAILABLE);
    EXPECT_EQ(TEMPERATURE_eCurrent(hTemperature, &n16Value), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(n16Value, -4);
    SNOW_CONDITIONS_OBJECT hSnow = nullptr;
    ASSERT_EQ(SKI_CONDITIONS_eSnowConditions(hSki, &hSnow), KRA_RETURN_CODE_SUCCESS);
    uint8_t un8Low = 0, un8High = 0;
    EXPECT_EQ(SNOW_CONDITIONS_eNewSnow(hSnow, &un8Low, &un8High), KRA_RETURN_CODE_SUCCESS);
    // The record holds code 5, not a depth; the new snow decoder turns it into the range 4 to 6.
    EXPECT_EQ(un8Low, 4);
    EXPECT_EQ(un8High, 6);
    EXPECT_EQ(SNOW_CONDITIONS_eMaxBaseDepth(hSnow, &un8Low), KRA_RETURN_CODE_NOT_AVAILABLE);
    SKI_ATTRS_OBJECT hAttrs = nullptr;
    // With four unknown answers and neither lifts nor trails flagged there is nothing to list, so
    // no attributes element is made and the output pointer stays null.
    EXPECT_EQ(SKI_CONDITIONS_eSkiAttributes(hSki, &hAttrs), KRA_RETURN_CODE_NOT_AVAILABLE);
    EXPECT_EQ(hAttrs, nullptr);
    uint8_t un8Open = 0;
    EXPECT_EQ(SKI_CONDITIONS_eOperational(hSki, &un8Open), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un8Open, 1);

    // Equality: flagged values only; the slot is ignored.
    WEATHER_SKI_RECORD_STRUCT sOther = sRecord;
    WEATHER1_CACHE_SLOT_STRUCT sSlot = {};
    sOther.psSlot = &sSlot;
    sOther.un8MaxBase = 77;
    // This compare takes two records, whereas the forecast's takes an object and a record. The
    // maximum base of 77 is not flagged and therefore does not count.
    EXPECT_EQ(SKI_CONDITIONS_bEqual(&sRecord, &sOther), TRUE);
    // The yes/no fields have no flag of their own, so a change from 2 to 1 counts as a difference
    // by itself.
    sOther.eGroomed = 1;
    EXPECT_EQ(SKI_CONDITIONS_bEqual(&sRecord, &sOther), FALSE);

    const std::string sText =
        printed([&](OSAL_FILE_OBJECT h) { return SKI_CONDITIONS_n32Print(hSki, h, 1); });
    EXPECT_NE(sText.find("\tOperational: Yes\n"), std::string::npos);
    EXPECT_NE(sText.find("\tNew Snow Depth: 4 - 6\n"), std::string::npos);
    SKI_CONDITIONS_vDestroy(hSki);
    EXPECT_EQ(SKI_CONDITIONS_un32Count(), un32Before);
    // The temperature and snow elements handed out above were children of the ski conditions and
    // must have gone with them.
    EXPECT_EQ(KRAO_un32ChildCount(m_hOwner), 0u);
}

TEST_F(WeatherObjectsTest, ReportsHoldForecastsOrSkiConditions)
{
    LOCID_OBJECT hLocId = LOCID_hCreateTyped(0x2001, LOCID_TYPE_WEATHER, nullptr);
    // The coordinates are raw fixed-point values with 22 fractional bits: 169869312 / 4194304 =
    // 40.5 and -309329920 / 4194304 = -73.75. The location is created without an owner, so the
    // test destroys it itself at the end.
    LOCATION_OBJECT hLocation =
        LOCATION_hCreateInternal(nullptr, hLocId, 169869312, 22, -309329920, 22, nullptr, nullptr, 0);
    ASSERT_NE(hLocation, nullptr);
    STRING_OBJECT hIcao = STRING_hCreate("KJFK", 0);
    DE_OBJECT hReport = WEATHER_MSG_hCreate(m_hOwner, 8, hLocation, hIcao, WEATHER_REPORT_TYPE_FORECAST);
    DE_OBJECT hSkiReport = WEATHER_MSG_hCreate(m_hOwner, 8, hLocation, nullptr, WEATHER_REPORT_TYPE_SKI);
    ASSERT_NE(hReport, nullptr);
    ASSERT_NE(hSkiReport, nullptr);
    EXPECT_EQ(WEATHER_MSG_n32LocationId(hReport), 0x2001);
    EXPECT_NE(WEATHER_MSG_hLocation(hReport), hLocation); // a copy
    EXPECT_STREQ(STRING_pacCStr(WEATHER_MSG_hIcaoName(hReport)), "KJFK");

    struct Case
    {
        DE_OBJECT hReport;            // the report
        uint32_t eType;               // forecast type asked
        KRA_RETURN_CODE_ENUM eResult; // the answer
    };
    FORECAST_OBJECT hForecast = nullptr;
    // Four different refusals: a type beyond the last slot, a report of the wrong kind, a slot
    // that is still empty, and an object that is no report at all.
    for (const Case& rCase :
         {Case{hReport, 10, KRA_RETURN_CODE_INVALID_INPUT}, Case{hSkiReport, 1, KRA_RETURN_CODE_ERROR},
          Case{hReport, 7, KRA_RETURN_CODE_NOT_AVAILABLE}, Case{m_hOwner, 1, KRA_RETURN_CODE_INVALID_OBJECT}})
    {
        EXPECT_EQ(WEATHER_MSG_eForecast(rCase.hReport, rCase.eType, &hForecast), rCase.eResult)
            << rCase.eType;
    }
    SKI_CONDITIONS_OBJECT hSki = nullptr;
    EXPECT_EQ(WEATHER_MSG_eSkiConditions(hReport, &hSki), KRA_RETURN_CODE_ERROR);
    EXPECT_EQ(WEATHER_MSG_eSkiConditions(hSkiReport, &hSki), KRA_RETURN_CODE_NOT_AVAILABLE);
    EXPECT_EQ(WEATHER_MSG_eType(hSkiReport), WEATHER_REPORT_TYPE_SKI);
    // Without a return code to report the error, a wrong object is answered with the invalid type.
    EXPECT_EQ(WEATHER_MSG_eType(m_hOwner), WEATHER_REPORT_TYPE_INVALID);

    // A forecast set into slot 7 replaces nothing; another destroys the first.
    const WEATHER_FORECAST_RECORD_STRUCT sRecord = sCurrentOnly(3);
    const uint32_t un32Before = FORECAST_un32Count();
    // The forecast is created as a child of the report's own object, so that it lives and dies
    // with the report that holds it.
    ASSERT_EQ(WEATHER_MSG_bSetForecast(hReport, 7, FORECAST_hCreate(DE_hObject(hReport), &sRecord, 0)), TRUE);
    ASSERT_EQ(WEATHER_MSG_bSetForecast(hReport, 7, FORECAST_hCreate(DE_hObject(hReport), &sRecord, 0)), TRUE);
    // Two forecasts were set but the count rose by one, which shows that the second set destroyed
    // the first. Handles to a replaced forecast are therefore stale.
    EXPECT_EQ(FORECAST_un32Count(), un32Before + 1);
    EXPECT_EQ(WEATHER_MSG_eForecast(hReport, 7, &hForecast), KRA_RETURN_CODE_SUCCESS);
    // The forecast still belongs to the first report; a refused set must leave it there.
    EXPECT_EQ(WEATHER_MSG_bSetForecast(hSkiReport, 0, hForecast), FALSE);
    // Slots run from 0 to 9, the same limit the getter applies to its type.
    EXPECT_EQ(WEATHER_MSG_bSetForecast(hReport, 10, nullptr), FALSE);

    const std::string sText =
        printed([&](OSAL_FILE_OBJECT h) { return WEATHER_MSG_n32Print(hReport, h, 0); });
    // The LOCID is printed in decimal: 0x2001 is 8193.
    EXPECT_NE(sText.find("Weather Report (ICAO Name: KJFK)\n\t(LOCID: 8193)\n\tType: Forecast"),
              std::string::npos);
    // Slot 7 is the one printed under the name THURSDAY.
    EXPECT_NE(sText.find("\nType: WEATHER_FORECAST_TYPE_THURSDAY\n"), std::string::npos);

    // A report whose location has no LOCID prints -1.
    LOCATION_OBJECT hPlain =
        LOCATION_hCreateInternal(nullptr, nullptr, 169869312, 22, -309329920, 22, nullptr, nullptr, 0);
    DE_OBJECT hKey = WEATHER_MSG_hCreateKey(m_hOwner, hPlain);
    EXPECT_EQ(WEATHER_MSG_n32LocationId(hKey), -1);
    EXPECT_NE(
        printed([&](OSAL_FILE_OBJECT h) { return WEATHER_MSG_n32Print(hKey, h, 0); }).find("(LOCID: -1)"),
        std::string::npos);

    // The key goes before the location it was made with, since it does not own that location.
    WEATHER_MSG_vDestroy(hKey);
    LOCATION_vDestroy(hPlain); // a key's location stays the caller's
    WEATHER_MSG_vDestroy(hReport);
    WEATHER_MSG_vDestroy(hSkiReport);
    // Destroying the report has to take the forecast in slot 7 along, as the test does not destroy
    // it separately.
    EXPECT_EQ(FORECAST_un32Count(), un32Before);
    EXPECT_EQ(KRAO_un32ChildCount(m_hOwner), 0u);
    // The reports worked on a copy of the location, so the original is still the test's to
    // destroy.
    LOCATION_vDestroy(hLocation);
    STRING_vDestroy(hIcao);
}

} // namespace
