// The protocol catalogue, in protocol-number order. Slots whose decoder is not
// built yet keep their number, name, line code, default state and priority so
// that help texts and -R stay stable; they are never registered.
#include "catalogue.h"

extern const r_decoder acurite_00275rm;
extern const r_decoder acurite_01185m;
extern const r_decoder acurite_590tx;
extern const r_decoder acurite_606;
extern const r_decoder acurite_986;
extern const r_decoder acurite_rain_896;
extern const r_decoder acurite_th;
extern const r_decoder acurite_txr;
extern const r_decoder ambient_weather;
extern const r_decoder ambientweather_tx8300;
extern const r_decoder ambientweather_wh31e;
extern const r_decoder brennenstuhl_rcs_2044;
extern const r_decoder bresser_3ch;
extern const r_decoder bresser_5in1;
extern const r_decoder bresser_6in1;
extern const r_decoder bresser_7in1;
extern const r_decoder chuango;
extern const r_decoder current_cost;
extern const r_decoder danfoss_CFR;
extern const r_decoder digitech_xc0324;
extern const r_decoder dsc_security;
extern const r_decoder dsc_security_ws4945;
extern const r_decoder efergy_e2_classic;
extern const r_decoder efergy_optical;
extern const r_decoder elv_ws2000;
extern const r_decoder emontx;
extern const r_decoder ert_idm;
extern const r_decoder ert_netidm;
extern const r_decoder ert_scm;
extern const r_decoder fineoffset_WH0530;
extern const r_decoder fineoffset_wh1080;
extern const r_decoder fineoffset_wh1080_fsk;
extern const r_decoder fineoffset_WH25;
extern const r_decoder fineoffset_WH2;
extern const r_decoder fineoffset_WH51;
extern const r_decoder fs20;
extern const r_decoder ge_coloreffects;
extern const r_decoder generic_motion;
extern const r_decoder generic_remote;
extern const r_decoder gt_wt_02;
extern const r_decoder gt_wt_03;
extern const r_decoder hcs200;
extern const r_decoder hcs200_fsk;
extern const r_decoder hideki_ts04;
extern const r_decoder honeywell;
extern const r_decoder honeywell_cm921;
extern const r_decoder infactory;
extern const r_decoder inkbird_ith20r;
extern const r_decoder insteon;
extern const r_decoder interlogix;
extern const r_decoder intertechno;
extern const r_decoder kedsum;
extern const r_decoder lacrosse_tx141x;
extern const r_decoder lacrosse_tx29;
extern const r_decoder lacrosse_tx35;
extern const r_decoder lacrosse_ws7000;
extern const r_decoder lacrossetx;
extern const r_decoder lightwave_rf;
extern const r_decoder m_bus_mode_c_t;
extern const r_decoder m_bus_mode_c_t_downlink;
extern const r_decoder m_bus_mode_f;
extern const r_decoder m_bus_mode_r;
extern const r_decoder m_bus_mode_s;
extern const r_decoder maverick_et73;
extern const r_decoder maverick_et73x;
extern const r_decoder maverick_xr30;
extern const r_decoder neptune_r900;
extern const r_decoder new_template;
extern const r_decoder newkaku;
extern const r_decoder nexa;
extern const r_decoder nexus;
extern const r_decoder oil_smart;
extern const r_decoder oil_standard;
extern const r_decoder oil_standard_ask;
extern const r_decoder oil_watchman;
extern const r_decoder oil_watchman_advanced;
extern const r_decoder oregon_scientific;
extern const r_decoder oregon_scientific_sl109h;
extern const r_decoder oregon_scientific_v1;
extern const r_decoder proflame2;
extern const r_decoder prologue;
extern const r_decoder proove;
extern const r_decoder radiohead_ask;
extern const r_decoder rubicson;
extern const r_decoder schrader_EG53MA4;
extern const r_decoder schrader_SMD3MA4;
extern const r_decoder schraeder;
extern const r_decoder scmplus;
extern const r_decoder secplus_v1;
extern const r_decoder secplus_v2;
extern const r_decoder sensible_living;
extern const r_decoder smoke_gs558;
extern const r_decoder somfy_rts;
extern const r_decoder steelmate;
extern const r_decoder thermopro_tp11;
extern const r_decoder thermopro_tp12;
extern const r_decoder tpms_citroen;
extern const r_decoder tpms_elantra2012;
extern const r_decoder tpms_ford;
extern const r_decoder tpms_kia;
extern const r_decoder tpms_pmv107j;
extern const r_decoder tpms_renault;
extern const r_decoder tpms_toyota;
extern const r_decoder visonic_powercode;
extern const r_decoder wssensor;
extern const r_decoder wt1024;
extern const r_decoder X10_RF;
extern const r_decoder x10_sec;

const catalogue_slot catalogue_slots[CATALOGUE_SIZE] = {
    {nullptr, "silvercrest", "Silvercrest Remote Control", OOK_PWM, 0, 0}, // 1
    {&rubicson, "rubicson", "Rubicson, TFA 30.3197 or InFactory PT-310 Temperature Sensor", OOK_PPM, 0, 0}, // 2
    {&prologue, "prologue", "Prologue, FreeTec NC-7104, NC-7159-675 temperature sensor", OOK_PPM, 0, 10}, // 3
    {nullptr, "waveman", "Waveman Switch Transmitter", OOK_PWM, 0, 0}, // 4
    {&new_template, "new_template", "Template decoder", OOK_PPM, 3, 0}, // 5
    {nullptr, "elv_em1000", "ELV EM 1000", OOK_PPM, 1, 0}, // 6
    {&elv_ws2000, "elv_ws2000", "ELV WS 2000", OOK_PWM, 1, 0}, // 7
    {&lacrossetx, "lacrossetx", "LaCrosse TX Temperature / Humidity Sensor", OOK_PWM, 0, 0}, // 8
    {&new_template, "new_template", "Template decoder", OOK_PPM, 3, 0}, // 9
    {&acurite_rain_896, "acurite_rain_896", "Acurite 896 Rain Gauge", OOK_PPM, 1, 0}, // 10
    {&acurite_th, "acurite_th", "Acurite 609TXC Temperature and Humidity Sensor", OOK_PPM, 0, 0}, // 11
    {&oregon_scientific, "oregon_scientific", "Oregon Scientific Weather Sensor", OOK_MC_ZEROBIT, 0, 0}, // 12
    {nullptr, "mebus433", "Mebus 433", OOK_PPM, 1, 0}, // 13
    {&intertechno, "intertechno", "Intertechno 433", OOK_PPM, 1, 0}, // 14
    {&newkaku, "newkaku", "KlikAanKlikUit Wireless Switch", OOK_PPM, 0, 0}, // 15
    {nullptr, "alectov1", "AlectoV1 Weather Sensor (Alecto WS3500 WS4500 Ventus W155/W044 Oregon)", OOK_PPM, 0, 0}, // 16
    {nullptr, "cardin", "Cardin S466-TX2", OOK_PWM, 0, 0}, // 17
    {&fineoffset_WH2, "fineoffset_WH2", "Fine Offset Electronics, WH2, WH5, Telldus Temperature/Humidity/Rain Sensor", OOK_PWM, 0, 0}, // 18
    {&nexus, "nexus", "Nexus, FreeTec NC-7345, NX-3980, Solight TE82S, TFA 30.3209 temperature/humidity sensor", OOK_PPM, 0, 0}, // 19
    {&ambient_weather, "ambient_weather", "Ambient Weather F007TH, TFA 30.3208.02, SwitchDocLabs F016TH temperature sensor", OOK_MC_ZEROBIT, 0, 0}, // 20
    {nullptr, "calibeur_RF104", "Calibeur RF-104 Sensor", OOK_PWM, 0, 0}, // 21
    {&X10_RF, "X10_RF", "X10 RF", OOK_PPM, 0, 0}, // 22
    {&dsc_security, "dsc_security", "DSC Security Contact", OOK_PCM, 0, 0}, // 23
    {&brennenstuhl_rcs_2044, "brennenstuhl_rcs_2044", "Brennenstuhl RCS 2044", OOK_PWM, 1, 0}, // 24
    {&gt_wt_02, "gt_wt_02", "Globaltronics GT-WT-02 Sensor", OOK_PPM, 0, 0}, // 25
    {&danfoss_CFR, "danfoss_CFR", "Danfoss CFR Thermostat", FSK_PCM, 0, 0}, // 26
    {&new_template, "new_template", "Template decoder", OOK_PPM, 3, 0}, // 27
    {&new_template, "new_template", "Template decoder", OOK_PPM, 3, 0}, // 28
    {&chuango, "chuango", "Chuango Security Technology", OOK_PWM, 0, 0}, // 29
    {&generic_remote, "generic_remote", "Generic Remote SC226x EV1527", OOK_PWM, 0, 0}, // 30
    {nullptr, "tfa_twin_plus_303049", "TFA-Twin-Plus-30.3049, Conrad KW9010, Ea2 BL999", OOK_PPM, 0, 0}, // 31
    {&fineoffset_wh1080, "fineoffset_wh1080", "Fine Offset Electronics WH1080/WH3080 Weather Station", OOK_PWM, 0, 0}, // 32
    {nullptr, "wt450", "WT450, WT260H, WT405H", OOK_DMC, 0, 0}, // 33
    {nullptr, "lacrossews", "LaCrosse WS-2310 / WS-3600 Weather Station", OOK_PWM, 0, 0}, // 34
    {nullptr, "esperanza_ews", "Esperanza EWS", OOK_PPM, 0, 0}, // 35
    {&efergy_e2_classic, "efergy_e2_classic", "Efergy e2 classic", FSK_PWM, 0, 0}, // 36
    {nullptr, "kw9015b", "Inovalley kw9015b, TFA Dostmann 30.3161 (Rain and temperature sensor)", OOK_PPM, 1, 0}, // 37
    {nullptr, "generic_temperature_sensor", "Generic temperature sensor 1", OOK_PPM, 0, 0}, // 38
    {nullptr, "wg_pb12v1", "WG-PB12V1 Temperature Sensor", OOK_PWM, 0, 0}, // 39
    {&acurite_txr, "acurite_txr", "Acurite 592TXR Temp/Humidity, 5n1 Weather Station, 6045 Lightning, 899 Rain, 3N1, Atlas", OOK_PWM, 0, 0}, // 40
    {&acurite_986, "acurite_986", "Acurite 986 Refrigerator / Freezer Thermometer", OOK_PPM, 0, 0}, // 41
    {&hideki_ts04, "hideki_ts04", "HIDEKI TS04 Temperature, Humidity, Wind and Rain Sensor", OOK_DMC, 0, 0}, // 42
    {&oil_watchman, "oil_watchman", "Watchman Sonic / Apollo Ultrasonic / Beckett Rocket oil tank monitor", FSK_PCM, 0, 0}, // 43
    {&current_cost, "current_cost", "CurrentCost Current Sensor", FSK_PCM, 0, 0}, // 44
    {&emontx, "emontx", "emonTx OpenEnergyMonitor", FSK_PCM, 0, 0}, // 45
    {nullptr, "ht680", "HT680 Remote control", OOK_PWM, 0, 0}, // 46
    {nullptr, "s3318p", "Conrad S3318P, FreeTec NC-5849-913 temperature humidity sensor", OOK_PPM, 0, 0}, // 47
    {nullptr, "akhan_100F14", "Akhan 100F14 remote keyless entry", OOK_PWM, 0, 0}, // 48
    {nullptr, "quhwa", "Quhwa", OOK_PWM, 0, 0}, // 49
    {&oregon_scientific_v1, "oregon_scientific_v1", "OSv1 Temperature Sensor", OOK_MC_OSV1, 0, 0}, // 50
    {&proove, "proove", "Proove / Nexa / KlikAanKlikUit Wireless Switch", OOK_PPM, 0, 0}, // 51
    {&bresser_3ch, "bresser_3ch", "Bresser Thermo-/Hygro-Sensor 3CH", OOK_PWM, 0, 0}, // 52
    {nullptr, "springfield", "Springfield Temperature and Soil Moisture", OOK_PPM, 0, 10}, // 53
    {&oregon_scientific_sl109h, "oregon_scientific_sl109h", "Oregon Scientific SL109H Remote Thermal Hygro Sensor", OOK_PPM, 0, 0}, // 54
    {&acurite_606, "acurite_606", "Acurite 606TX Temperature Sensor", OOK_PPM, 0, 0}, // 55
    {nullptr, "tfa_pool_thermometer", "TFA pool temperature sensor", OOK_PPM, 0, 0}, // 56
    {&kedsum, "kedsum", "Kedsum Temperature & Humidity Sensor, Pearl NC-7415", OOK_PPM, 0, 0}, // 57
    {nullptr, "blyss", "Blyss DC5-UK-WH", OOK_PWM, 0, 0}, // 58
    {&steelmate, "steelmate", "Steelmate TPMS", FSK_MC_ZEROBIT, 0, 0}, // 59
    {&schraeder, "schraeder", "Schrader TPMS", OOK_MC_ZEROBIT, 0, 0}, // 60
    {&lightwave_rf, "lightwave_rf", "LightwaveRF", OOK_PPM, 1, 0}, // 61
    {nullptr, "elro_db286a", "Elro DB286A Doorbell", OOK_PWM, 1, 0}, // 62
    {&efergy_optical, "efergy_optical", "Efergy Optical", FSK_PWM, 0, 0}, // 63
    {nullptr, "hondaremote", "Honda Car Key", FSK_PWM, 1, 0}, // 64
    {&new_template, "new_template", "Template decoder", OOK_PPM, 3, 0}, // 65
    {&new_template, "new_template", "Template decoder", OOK_PPM, 3, 0}, // 66
    {&radiohead_ask, "radiohead_ask", "Radiohead ASK", OOK_PCM, 0, 0}, // 67
    {nullptr, "kerui", "Kerui PIR / Contact Sensor", OOK_PWM, 0, 0}, // 68
    {nullptr, "fineoffset_wh1050", "Fine Offset WH1050 Weather Station", OOK_PWM, 0, 0}, // 69
    {&honeywell, "honeywell", "Honeywell Door/Window Sensor, 2Gig DW10/DW11, RE208 repeater", OOK_MC_ZEROBIT, 0, 0}, // 70
    {&maverick_et73x, "maverick_et73x", "Maverick ET-732/733 BBQ Sensor", OOK_MC_ZEROBIT, 0, 0}, // 71
    {nullptr, "rftech", "RF-tech", OOK_PPM, 1, 0}, // 72
    {&lacrosse_tx141x, "lacrosse_tx141x", "LaCrosse TX141-Bv2, TX141TH-Bv2, TX141-Bv3, TX141W, TX145wsdth, (TFA, ORIA) sensor", OOK_PWM, 0, 0}, // 73
    {&acurite_00275rm, "acurite_00275rm", "Acurite 00275rm,00276rm Temp/Humidity with optional probe", OOK_PWM, 0, 0}, // 74
    {&lacrosse_tx35, "lacrosse_tx35", "LaCrosse TX35DTH-IT, TFA Dostmann 30.3155 Temperature/Humidity sensor", FSK_PCM, 0, 0}, // 75
    {&lacrosse_tx29, "lacrosse_tx29", "LaCrosse TX29IT, TFA Dostmann 30.3159.IT Temperature sensor", FSK_PCM, 0, 0}, // 76
    {nullptr, "vaillant_vrt340f", "Vaillant calorMatic VRT340f Central Heating Control", OOK_DMC, 0, 0}, // 77
    {&fineoffset_WH25, "fineoffset_WH25", "Fine Offset Electronics, WH25, WH32B, WH24, WH65B, HP1000, Misol WS2320 Temperature/Humidity/Pressure Sensor", FSK_PCM, 0, 0}, // 78
    {&fineoffset_WH0530, "fineoffset_WH0530", "Fine Offset Electronics, WH0530 Temperature/Rain Sensor", OOK_PWM, 0, 0}, // 79
    {nullptr, "ibis_beacon", "IBIS beacon", OOK_MC_ZEROBIT, 0, 0}, // 80
    {&oil_standard, "oil_standard", "Oil Ultrasonic STANDARD FSK", FSK_PCM, 0, 0}, // 81
    {&tpms_citroen, "tpms_citroen", "Citroen TPMS", FSK_PCM, 0, 0}, // 82
    {&oil_standard_ask, "oil_standard_ask", "Oil Ultrasonic STANDARD ASK", OOK_PCM, 0, 0}, // 83
    {&thermopro_tp11, "thermopro_tp11", "Thermopro TP11 Thermometer", OOK_PPM, 0, 0}, // 84
    {nullptr, "solight_te44", "Solight TE44/TE66, EMOS E0107T, NX-6876-917", OOK_PPM, 0, 0}, // 85
    {&smoke_gs558, "smoke_gs558", "Wireless Smoke and Heat Detector GS 558", OOK_PWM, 0, 0}, // 86
    {&generic_motion, "generic_motion", "Generic wireless motion sensor", OOK_PWM, 0, 0}, // 87
    {&tpms_toyota, "tpms_toyota", "Toyota TPMS", FSK_PCM, 0, 0}, // 88
    {&tpms_ford, "tpms_ford", "Ford TPMS", FSK_PCM, 0, 0}, // 89
    {&tpms_renault, "tpms_renault", "Renault TPMS", FSK_PCM, 0, 0}, // 90
    {&infactory, "infactory", "inFactory, nor-tec, FreeTec NC-3982-913 temperature humidity sensor", OOK_PPM, 0, 0}, // 91
    {nullptr, "ft004b", "FT-004-B Temperature Sensor", OOK_PPM, 0, 0}, // 92
    {nullptr, "fordremote", "Ford Car Key", OOK_DMC, 0, 0}, // 93
    {nullptr, "philips_aj3650", "Philips outdoor temperature sensor (type AJ3650)", OOK_PWM, 0, 0}, // 94
    {&schrader_EG53MA4, "schrader_EG53MA4", "Schrader TPMS EG53MA4, PA66GF35", OOK_MC_ZEROBIT, 0, 0}, // 95
    {&nexa, "nexa", "Nexa", OOK_PPM, 0, 0}, // 96
    {&thermopro_tp12, "thermopro_tp12", "Thermopro TP08/TP12/TP20 thermometer", OOK_PPM, 0, 0}, // 97
    {&ge_coloreffects, "ge_coloreffects", "GE Color Effects", FSK_PCM, 0, 0}, // 98
    {&x10_sec, "x10_sec", "X10 Security", OOK_PPM, 0, 0}, // 99
    {&interlogix, "interlogix", "Interlogix GE UTC Security Devices", OOK_PPM, 0, 0}, // 100
    {nullptr, "dish_remote_6_3", "Dish remote 6.3", OOK_PPM, 1, 0}, // 101
    {nullptr, "ss_sensor", "SimpliSafe Home Security System (May require disabling automatic gain for KeyPad decodes)", OOK_PIWM_DC, 0, 0}, // 102
    {&sensible_living, "sensible_living", "Sensible Living Mini-Plant Moisture Sensor", OOK_PCM, 0, 0}, // 103
    {&m_bus_mode_c_t, "m_bus_mode_c_t", "Wireless M-Bus, Mode C&T, 100kbps (-f 868.95M -s 1200k)", FSK_PCM, 0, 0}, // 104
    {&m_bus_mode_s, "m_bus_mode_s", "Wireless M-Bus, Mode S, 32.768kbps (-f 868.3M -s 1000k)", FSK_PCM, 0, 0}, // 105
    {&m_bus_mode_r, "m_bus_mode_r", "Wireless M-Bus, Mode R, 4.8kbps (-f 868.33M)", FSK_MC_ZEROBIT, 1, 0}, // 106
    {&m_bus_mode_f, "m_bus_mode_f", "Wireless M-Bus, Mode F, 2.4kbps", FSK_PCM, 1, 0}, // 107
    {&wssensor, "wssensor", "Hyundai WS SENZOR Remote Temperature Sensor", OOK_PPM, 0, 0}, // 108
    {&wt1024, "wt1024", "WT0124 Pool Thermometer", OOK_PWM, 0, 0}, // 109
    {&tpms_pmv107j, "tpms_pmv107j", "PMV-107J (Toyota) TPMS", FSK_PCM, 0, 0}, // 110
    {nullptr, "ttx201", "Emos TTX201 Temperature Sensor", OOK_MC_ZEROBIT, 0, 0}, // 111
    {&ambientweather_tx8300, "ambientweather_tx8300", "Ambient Weather TX-8300 Temperature/Humidity Sensor", OOK_PPM, 0, 0}, // 112
    {&ambientweather_wh31e, "ambientweather_wh31e", "Ambient Weather WH31E Thermo-Hygrometer Sensor, EcoWitt WH40 rain gauge", FSK_PCM, 0, 0}, // 113
    {&maverick_et73, "maverick_et73", "Maverick et73", OOK_PPM, 0, 0}, // 114
    {nullptr, "honeywell_wdb", "Honeywell ActivLink, Wireless Doorbell", OOK_PWM, 0, 0}, // 115
    {nullptr, "honeywell_wdb_fsk", "Honeywell ActivLink, Wireless Doorbell (FSK)", FSK_PWM, 0, 0}, // 116
    {nullptr, "esa_energy", "ESA1000 / ESA2000 Energy Monitor", OOK_MC_ZEROBIT, 1, 0}, // 117
    {nullptr, "bt_rain", "Biltema rain gauge", OOK_PPM, 1, 0}, // 118
    {&bresser_5in1, "bresser_5in1", "Bresser Weather Center 5-in-1", FSK_PCM, 0, 0}, // 119
    {&digitech_xc0324, "digitech_xc0324", "Digitech XC-0324 / AmbientWeather FT005TH temp/hum sensor", OOK_PPM, 0, 0}, // 120
    {nullptr, "opus_xt300", "Opus/Imagintronix XT300 Soil Moisture", OOK_PWM, 0, 0}, // 121
    {&fs20, "fs20", "FS20", OOK_PPM, 1, 0}, // 122
    {nullptr, "tpms_jansite", "Jansite TPMS Model TY02S", FSK_PCM, 1, 0}, // 123
    {&lacrosse_ws7000, "lacrosse_ws7000", "LaCrosse/ELV/Conrad WS7000/WS2500 weather sensors", OOK_PWM, 0, 0}, // 124
    {nullptr, "ts_ft002", "TS-FT002 Wireless Ultrasonic Tank Liquid Level Meter With Temperature Sensor", OOK_PPM, 0, 0}, // 125
    {nullptr, "companion_wtr001", "Companion WTR001 Temperature Sensor", OOK_PWM, 0, 0}, // 126
    {nullptr, "ecowitt", "Ecowitt Wireless Outdoor Thermometer WH53/WH0280/WH0281A", OOK_PWM, 0, 0}, // 127
    {nullptr, "directv", "DirecTV RC66RX Remote Control", FSK_PCM, 0, 0}, // 128
    {nullptr, "eurochron", "Eurochron temperature and humidity sensor", OOK_PPM, 1, 0}, // 129
    {nullptr, "ikea_sparsnas", "IKEA Sparsnas Energy Meter Monitor", FSK_PCM, 0, 0}, // 130
    {&hcs200, "hcs200", "Microchip HCS200/HCS300 KeeLoq Hopping Encoder based remotes", OOK_PWM, 0, 0}, // 131
    {nullptr, "tfa_303196", "TFA Dostmann 30.3196 T/H outdoor sensor", FSK_MC_ZEROBIT, 0, 0}, // 132
    {nullptr, "rubicson_48659", "Rubicson 48659 Thermometer", OOK_PPM, 0, 0}, // 133
    {nullptr, "holman_ws5029pcm", "Holman Industries iWeather WS5029 weather station (newer PCM)", FSK_PCM, 0, 0}, // 134
    {nullptr, "philips_aj7010", "Philips outdoor temperature sensor (type AJ7010)", OOK_PWM, 0, 0}, // 135
    {nullptr, "esic_emt7110", "ESIC EMT7110 power meter", FSK_PCM, 0, 0}, // 136
    {nullptr, "gt_tmbbq05", "Globaltronics QUIGG GT-TMBBQ-05", OOK_PPM, 0, 0}, // 137
    {&gt_wt_03, "gt_wt_03", "Globaltronics GT-WT-03 Sensor", OOK_PWM, 0, 0}, // 138
    {nullptr, "norgo", "Norgo NGE101", OOK_DMC, 0, 0}, // 139
    {&tpms_elantra2012, "tpms_elantra2012", "Elantra2012 TPMS", FSK_PCM, 0, 0}, // 140
    {nullptr, "auriol_hg02832", "Auriol HG02832, HG05124A-DCF, Rubicson 48957 temperature/humidity sensor", OOK_PWM, 0, 0}, // 141
    {&fineoffset_WH51, "fineoffset_WH51", "Fine Offset Electronics/ECOWITT WH51, SwitchDoc Labs SM23 Soil Moisture Sensor", FSK_PCM, 0, 0}, // 142
    {nullptr, "holman_ws5029pwm", "Holman Industries iWeather WS5029 weather station (older PWM)", FSK_PWM, 0, 0}, // 143
    {nullptr, "archos_tbh", "TBH weather sensor", FSK_PCM, 0, 0}, // 144
    {nullptr, "ws2032", "WS2032 weather station", OOK_PWM, 0, 0}, // 145
    {nullptr, "auriol_afw2a1", "Auriol AFW2A1 temperature/humidity sensor", OOK_PPM, 0, 0}, // 146
    {nullptr, "tfa_drop_303233", "TFA Drop Rain Gauge 30.3233.01", OOK_PWM, 0, 0}, // 147
    {&dsc_security_ws4945, "dsc_security_ws4945", "DSC Security Contact (WS4945)", OOK_PCM, 0, 0}, // 148
    {&ert_scm, "ert_scm", "ERT Standard Consumption Message (SCM)", OOK_MC_ZEROBIT, 0, 0}, // 149
    {nullptr, "klimalogg", "Klimalogg", OOK_NRZS, 1, 0}, // 150
    {&visonic_powercode, "visonic_powercode", "Visonic powercode", OOK_PWM, 0, 0}, // 151
    {nullptr, "eurochron_efth800", "Eurochron EFTH-800 temperature and humidity sensor", OOK_PWM, 0, 0}, // 152
    {nullptr, "cotech_36_7959", "Cotech 36-7959, SwitchDocLabs FT020T wireless weather station with USB", OOK_MC_ZEROBIT, 0, 0}, // 153
    {&scmplus, "scmplus", "Standard Consumption Message Plus (SCMplus)", OOK_MC_ZEROBIT, 0, 0}, // 154
    {&fineoffset_wh1080_fsk, "fineoffset_wh1080_fsk", "Fine Offset Electronics WH1080/WH3080 Weather Station (FSK)", FSK_PCM, 0, 0}, // 155
    {nullptr, "tpms_abarth124", "Abarth 124 Spider TPMS", FSK_PCM, 0, 0}, // 156
    {nullptr, "missil_ml0757", "Missil ML0757 weather station", OOK_PPM, 0, 0}, // 157
    {nullptr, "sharp_spc775", "Sharp SPC775 weather station", FSK_PWM, 0, 0}, // 158
    {&insteon, "insteon", "Insteon", FSK_PCM, 0, 0}, // 159
    {&ert_idm, "ert_idm", "ERT Interval Data Message (IDM)", OOK_MC_ZEROBIT, 0, 0}, // 160
    {&ert_netidm, "ert_netidm", "ERT Interval Data Message (IDM) for Net Meters", OOK_MC_ZEROBIT, 0, 0}, // 161
    {nullptr, "thermopro_tx2", "ThermoPro-TX2 temperature sensor", OOK_PPM, 1, 10}, // 162
    {&acurite_590tx, "acurite_590tx", "Acurite 590TX Temperature with optional Humidity", OOK_PPM, 0, 0}, // 163
    {&secplus_v2, "secplus_v2", "Security+ 2.0 (Keyfob)", OOK_PCM, 0, 0}, // 164
    {nullptr, "tfa_30_3221", "TFA Dostmann 30.3221.02 T/H Outdoor Sensor", OOK_PWM, 0, 10}, // 165
    {nullptr, "lacrosse_breezepro", "LaCrosse Technology View LTV-WSDTH01 Breeze Pro Wind Sensor", FSK_PCM, 0, 0}, // 166
    {&somfy_rts, "somfy_rts", "Somfy RTS", OOK_PCM, 0, 0}, // 167
    {&schrader_SMD3MA4, "schrader_SMD3MA4", "Schrader TPMS SMD3MA4 (Subaru) 3039 (Infiniti, Nissan, Renault)", OOK_PCM, 0, 0}, // 168
    {nullptr, "nice_flor_s", "Nice Flor-s remote control for gates", OOK_PWM, 1, 0}, // 169
    {nullptr, "lacrosse_wr1", "LaCrosse Technology View LTV-WR1 Multi Sensor", FSK_PCM, 0, 0}, // 170
    {nullptr, "lacrosse_th3", "LaCrosse Technology View LTV-TH Thermo/Hygro Sensor", FSK_PCM, 0, 0}, // 171
    {&bresser_6in1, "bresser_6in1", "Bresser Weather Center 6-in-1, 7-in-1 indoor, soil, new 5-in-1, 3-in-1 wind gauge, Froggit WH6000, Ventus C8488A", FSK_PCM, 0, 0}, // 172
    {&bresser_7in1, "bresser_7in1", "Bresser Weather Center 7-in-1", FSK_PCM, 0, 0}, // 173
    {nullptr, "ecodhome", "EcoDHOME Smart Socket and MCEE Solar monitor", FSK_PCM, 0, 0}, // 174
    {nullptr, "lacrosse_r1", "LaCrosse Technology View LTV-R1, LTV-R3 Rainfall Gauge, LTV-W1/W2 Wind Sensor", FSK_PCM, 0, 0}, // 175
    {nullptr, "blueline", "BlueLine Innovations Power Cost Monitor", OOK_PPM, 0, 0}, // 176
    {nullptr, "burnhardbbq", "Burnhard BBQ thermometer", OOK_PWM, 0, 0}, // 177
    {&secplus_v1, "secplus_v1", "Security+ (Keyfob)", OOK_PCM, 0, 0}, // 178
    {nullptr, "cavius", "Cavius smoke, heat and water detector", FSK_PCM, 0, 0}, // 179
    {nullptr, "tpms_jansite_solar", "Jansite TPMS Model Solar", FSK_PCM, 0, 0}, // 180
    {nullptr, "abmt", "Amazon Basics Meat Thermometer", OOK_PCM, 0, 0}, // 181
    {nullptr, "tfa_marbella", "TFA Marbella Pool Thermometer", FSK_PCM, 0, 0}, // 182
    {nullptr, "auriol_ahfl", "Auriol AHFL temperature/humidity sensor", OOK_PPM, 0, 0}, // 183
    {nullptr, "auriol_aft77b2", "Auriol AFT 77 B2 temperature sensor", OOK_PPM, 0, 0}, // 184
    {&honeywell_cm921, "honeywell_cm921", "Honeywell CM921 Wireless Programmable Room Thermostat", FSK_PCM, 0, 0}, // 185
    {nullptr, "tpms_hyundai_vdo", "Hyundai TPMS (VDO)", FSK_PCM, 0, 0}, // 186
    {nullptr, "rojaflex", "RojaFlex shutter and remote devices", FSK_PCM, 0, 0}, // 187
    {nullptr, "marlec_solar", "Marlec Solar iBoost+ sensors", FSK_PCM, 0, 0}, // 188
    {nullptr, "somfy_iohc", "Somfy io-homecontrol", FSK_PCM, 0, 0}, // 189
    {nullptr, "fineoffset_wh31l", "Ambient Weather WH31L (FineOffset WH57) Lightning-Strike sensor", FSK_PCM, 0, 0}, // 190
    {nullptr, "markisol", "Markisol, E-Motion, BOFU, Rollerhouse, BF-30x, BF-415 curtain remote", OOK_PWM, 0, 0}, // 191
    {nullptr, "govee", "Govee Water Leak Detector H5054, Door Contact Sensor B5023", OOK_PWM, 0, 0}, // 192
    {nullptr, "cmr113", "Clipsal CMR113 Cent-a-meter power meter", OOK_PIWM_DC, 0, 0}, // 193
    {&inkbird_ith20r, "inkbird_ith20r", "Inkbird ITH-20R temperature humidity sensor", FSK_PCM, 0, 0}, // 194
    {nullptr, "rainpoint", "RainPoint soil temperature and moisture sensor", OOK_PCM, 0, 0}, // 195
    {nullptr, "atech_ws308", "Atech-WS308 temperature sensor", OOK_PCM, 0, 0}, // 196
    {&acurite_01185m, "acurite_01185m", "Acurite Grill/Meat Thermometer 01185M", OOK_PWM, 0, 0}, // 197
    {nullptr, "enocean_erp1", "EnOcean ERP1", OOK_PCM, 1, 0}, // 198
    {nullptr, "megacode", "Linear Megacode Garage/Gate Remotes", OOK_PCM, 0, 0}, // 199
    {nullptr, "auriol_4ld5661", "Auriol 4-LD5661 temperature/rain sensor", OOK_PPM, 1, 0}, // 200
    {nullptr, "tpms_truck", "Unbranded SolarTPMS for trucks", FSK_PCM, 0, 0}, // 201
    {nullptr, "funkbus_remote", "Funkbus / Instafunk (Berker, Gira, Jung)", OOK_DMC, 0, 0}, // 202
    {nullptr, "tpms_porsche", "Porsche Boxster/Cayman TPMS", FSK_PCM, 0, 0}, // 203
    {nullptr, "jasco", "Jasco/GE Choice Alert Security Devices", OOK_PCM, 0, 0}, // 204
    {nullptr, "telldus_ft0385r", "Telldus weather station FT0385R sensors", OOK_MC_ZEROBIT, 0, 0}, // 205
    {nullptr, "lacrosse_tx34", "LaCrosse TX34-IT rain gauge", FSK_PCM, 0, 0}, // 206
    {&proflame2, "proflame2", "SmartFire Proflame 2 remote control", OOK_PCM, 0, 0}, // 207
    {nullptr, "tpms_ave", "AVE TPMS", FSK_PCM, 0, 0}, // 208
    {nullptr, "simplisafe_gen3", "SimpliSafe Gen 3 Home Security System", FSK_PCM, 0, 0}, // 209
    {nullptr, "yale_hsa", "Yale HSA (Home Security Alarm), YES-Alarmkit", OOK_PWM, 0, 0}, // 210
    {nullptr, "regency_fan", "Regency Ceiling Fan Remote (-f 303.75M to 303.96M)", OOK_PWM, 0, 0}, // 211
    {nullptr, "tpms_renault_0435r", "Renault 0435R TPMS", FSK_PCM, 0, 0}, // 212
    {nullptr, "fineoffset_ws80", "Fine Offset Electronics WS80 weather station", FSK_PCM, 0, 0}, // 213
    {nullptr, "emos_e6016", "EMOS E6016 weatherstation with DCF77", OOK_PWM, 0, 0}, // 214
    {nullptr, "emax", "Emax W6, rebrand Altronics x7063/4, Optex 990040/50/51, Orium 13093/13123, Infactory FWS-1200, Newentor Q9, Otio 810025, Protmex PT3390A, Jula Marquant 014331/32, Weather Station or temperature/humidity sensor", FSK_PCM, 0, 0}, // 215
    {nullptr, "ant_antplus", "ANT and ANT+ devices", FSK_PCM, 1, 0}, // 216
    {nullptr, "emos_e6016_rain", "EMOS E6016 rain gauge", OOK_PWM, 0, 0}, // 217
    {&hcs200_fsk, "hcs200_fsk", "Microchip HCS200/HCS300 KeeLoq Hopping Encoder based remotes (FSK)", FSK_PWM, 0, 0}, // 218
    {nullptr, "fineoffset_wh45", "Fine Offset Electronics WH45 air quality sensor", FSK_PCM, 0, 0}, // 219
    {&maverick_xr30, "maverick_xr30", "Maverick XR-30 BBQ Sensor", FSK_PCM, 0, 0}, // 220
    {nullptr, "fineoffset_wn34", "Fine Offset Electronics WN34 temperature sensor", FSK_PCM, 0, 0}, // 221
    {nullptr, "rubicson_pool_48942", "Rubicson Pool Thermometer 48942", OOK_PWM, 0, 0}, // 222
    {nullptr, "badger_orion", "Badger ORION water meter, 100kbps (-f 916.45M -s 1200k)", FSK_PCM, 0, 0}, // 223
    {nullptr, "geo_minim", "GEO minim+ energy monitor", FSK_PCM, 0, 0}, // 224
    {nullptr, "tpms_tyreguard400", "TyreGuard 400 TPMS", OOK_MC_ZEROBIT, 0, 0}, // 225
    {&tpms_kia, "tpms_kia", "Kia TPMS (-s 1000k)", FSK_PCM, 0, 0}, // 226
    {nullptr, "srsmith_pool_srs_2c_tx", "SRSmith Pool Light Remote Control SRS-2C-TX (-f 915M)", FSK_PCM, 0, 0}, // 227
    {&neptune_r900, "neptune_r900", "Neptune R900 flow meters", OOK_PCM, 0, 0}, // 228
    {nullptr, "wec2103", "WEC-2103 temperature/humidity sensor", OOK_PPM, 1, 0}, // 229
    {nullptr, "vauno_en8822c", "Vauno EN8822C", OOK_PPM, 0, 0}, // 230
    {nullptr, "govee_h5054", "Govee Water Leak Detector H5054", OOK_PWM, 0, 0}, // 231
    {nullptr, "tfa_14_1504_v2", "TFA Dostmann 14.1504.V2 Radio-controlled grill and meat thermometer", FSK_PCM, 0, 0}, // 232
    {nullptr, "ced7000", "CED7000 Shot Timer", FSK_PCM, 1, 0}, // 233
    {&oil_watchman_advanced, "oil_watchman_advanced", "Watchman Sonic Advanced / Plus", FSK_PCM, 0, 0}, // 234
    {&oil_smart, "oil_smart", "Oil Ultrasonic SMART FSK", FSK_PCM, 0, 0}, // 235
    {nullptr, "gasmate_ba1008", "Gasmate BA1008 meat thermometer", OOK_PPM, 0, 0}, // 236
    {nullptr, "flowis", "Flowis flow meters", FSK_PCM, 0, 0}, // 237
    {&m_bus_mode_c_t_downlink, "m_bus_mode_c_t_downlink", "Wireless M-Bus, Mode T, 32.768kbps (-f 868.3M -s 1000k)", FSK_PCM, 0, 0}, // 238
    {nullptr, "revolt_nc5462", "Revolt NC-5642 Energy Meter", OOK_PWM, 0, 0}, // 239
    {nullptr, "lacrosse_tx31u", "LaCrosse TX31U-IT, The Weather Channel WS-1910TWC-IT", FSK_PCM, 0, 0}, // 240
};
