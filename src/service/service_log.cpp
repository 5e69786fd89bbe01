// The service's one logger.
